import { StrictMode, Suspense, lazy } from "react";
import { createRoot } from "react-dom/client";

// The loader stays small: the interface itself and its style sheet come in
// one lazily loaded chunk.
const App = lazy(() => import("./App"));

const root = document.getElementById("root");
if (root) {
  createRoot(root).render(
    <StrictMode>
      <Suspense fallback={null}>
        <App />
      </Suspense>
    </StrictMode>,
  );
}
