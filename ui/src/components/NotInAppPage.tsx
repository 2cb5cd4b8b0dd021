import { AppIcon } from "./Brand";

/** Shown when the page is opened outside the application, where no bridge exists. */
export function NotInAppPage() {
  return (
    <main className="notice-page">
      <AppIcon size={56} />
      <h1>Open Vantro as an app</h1>
      <p className="muted">
        This page is only the app's interface. It can't reach your Mac's files from a web browser. Use the Vantro
        window (check the Dock), or start it with <code>scripts/run</code>.
      </p>
    </main>
  );
}
