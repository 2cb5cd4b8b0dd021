import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import "./App.css";
import { hasBridge } from "./lib/commands";
import { NotInAppPage } from "./components/NotInAppPage";
import { AppView } from "./components/AppView";

export default function App() {
  return hasBridge() ? <AppView /> : <NotInAppPage />;
}

export function mount(root: HTMLElement): void {
  createRoot(root).render(
    <StrictMode>
      <App />
    </StrictMode>,
  );
}
