import { AppIcon } from "./Brand";
import { platformWords } from "../lib/platformWords";

/** Shown when the page is opened outside the application, where no bridge exists. */
export function NotInAppPage() {
  const words = platformWords();
  return (
    <main className="notice-page">
      <AppIcon size={56} />
      <h1>Open Vantro as an app</h1>
      <p className="muted">
        This page is only the app's interface. It can't reach {words.yourComputer}'s files from a web browser. Use the
        Vantro window ({words.findTheWindow}), or start it with <code>scripts/run</code>.
      </p>
    </main>
  );
}
