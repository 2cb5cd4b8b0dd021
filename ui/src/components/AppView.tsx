import { useEffect, useState } from "react";
import { api, errorText, type ClientStatus } from "../lib/commands";

export function AppView() {
  const [status, setStatus] = useState<ClientStatus | null>(null);
  const [error, setError] = useState<string | null>(null);
  useEffect(() => {
    api.status("claude-desktop").then(setStatus, (reason: unknown) => setError(errorText(reason)));
  }, []);
  return (
    <main className="notice-page">
      <h1>Claude Desktop</h1>
      {error && <p className="error">{error}</p>}
      <pre>{status ? JSON.stringify(status, null, 2) : "…"}</pre>
    </main>
  );
}
