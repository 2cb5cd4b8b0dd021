import { WordMark } from "./Brand";
import { CLIENTS, PRO_PREVIEW } from "../lib/clients";
import type { ClientId } from "../lib/commands";

interface SidebarProps {
  client: ClientId;
  view: "servers" | "backups";
  /** The label of the client when access to it is granted, else null. */
  allowedLabel: string | null;
  onSelectClient: (client: ClientId) => void;
  onShowBackups: () => void;
  onRevoke: () => void;
}

export function Sidebar({ client, view, allowedLabel, onSelectClient, onShowBackups, onRevoke }: SidebarProps) {
  return (
    <nav className="sidebar">
      <div className="logo">
        <WordMark width={132} />
      </div>

      <div className="nav-label">Apps</div>
      {CLIENTS.map(({ id, label }) => (
        <button
          key={id}
          type="button"
          className={id === client && view === "servers" ? "nav-item active" : "nav-item"}
          aria-current={id === client && view === "servers" ? "page" : undefined}
          onClick={() => onSelectClient(id)}
        >
          {label}
        </button>
      ))}

      <div className="nav-label">Coming in Pro</div>
      <ul className="pro-list" aria-label="Coming soon in Vantro Pro">
        {PRO_PREVIEW.map((name) => (
          <li key={name} className="nav-item disabled" aria-disabled="true">
            {name} <span className="pro-badge">Pro</span>
          </li>
        ))}
      </ul>

      <div className="nav-label">Safety</div>
      <button
        type="button"
        className={view === "backups" ? "nav-item active" : "nav-item"}
        aria-current={view === "backups" ? "page" : undefined}
        onClick={onShowBackups}
      >
        Backups
      </button>

      <div className="sidebar-foot">
        {allowedLabel !== null && (
          <div>
            Access to {allowedLabel}: allowed ·{" "}
            <button type="button" className="link-button" onClick={onRevoke}>
              Revoke
            </button>
          </div>
        )}
        <div>Not affiliated with Anthropic.</div>
        <div>v0.1.0</div>
      </div>
    </nav>
  );
}
