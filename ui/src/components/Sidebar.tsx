import { WordMark } from "./Brand";
import { clientLabel, sidebarOrder } from "../lib/clients";
import type { ClientId } from "../lib/commands";

interface SidebarProps {
  client: ClientId;
  view: "servers" | "backups" | "overview";
  /** The label of the client when access to it is granted, else null. */
  allowedLabel: string | null;
  /** The clients whose settings files are on this computer, listed first. */
  present: ReadonlySet<ClientId>;
  onSelectClient: (client: ClientId) => void;
  onShowBackups: () => void;
  onShowOverview: () => void;
  onRevoke: () => void;
}

export function Sidebar({ client, view, allowedLabel, present, onSelectClient, onShowBackups, onShowOverview, onRevoke }: SidebarProps) {
  return (
    <nav className="sidebar">
      <div className="logo">
        <WordMark width={132} />
      </div>

      <div className="nav-label">Apps</div>
      <button
        type="button"
        className={view === "overview" ? "nav-item nav-overview active" : "nav-item nav-overview"}
        aria-current={view === "overview" ? "page" : undefined}
        onClick={onShowOverview}
      >
        All apps
      </button>
      <div className="nav-clients">
        {sidebarOrder(present).map((id) => (
          <button
            key={id}
            type="button"
            className={id === client && view === "servers" ? "nav-item active" : "nav-item"}
            aria-current={id === client && view === "servers" ? "page" : undefined}
            onClick={() => onSelectClient(id)}
          >
            {clientLabel(id)}
          </button>
        ))}
      </div>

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
