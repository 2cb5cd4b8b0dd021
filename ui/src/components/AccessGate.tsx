import { AppIcon } from "./Brand";
import { gateTexts } from "../lib/clients";
import type { ClientId } from "../lib/commands";

interface AccessGateProps {
  client: ClientId;
  configPath: string;
  onAllow: () => void;
}

/** Stands before a client's files until the user allows access to them. */
export function AccessGate({ client, configPath, onAllow }: AccessGateProps) {
  const texts = gateTexts(client);
  return (
    <section className="gate">
      <AppIcon size={52} />
      <h1>{texts.heading}</h1>
      <p className="muted">{texts.intro}</p>
      <p>
        <code className="path">{configPath}</code>
        {texts.pathSuffix}
      </p>
      <ul className="gate-checks">
        {texts.checks.map((line) => (
          <li key={line}>
            <span className="mark yes">✓</span>
            {line}
          </li>
        ))}
        <li>
          <span className="mark no">✕</span>
          {texts.never}
        </li>
      </ul>
      <div className="gate-actions">
        <button type="button" className="primary" onClick={onAllow}>
          Allow access
        </button>
        <span className="muted">You can revoke this any time from the sidebar.</span>
      </div>
    </section>
  );
}
