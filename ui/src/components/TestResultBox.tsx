import type { ProbeResult } from "../lib/commands";
import { probeDetails, type ProbeDetails } from "../lib/probeDetails";
import { testResultTexts } from "../lib/servers";

export type TestState = "running" | ProbeResult;

export function TestResultBox({ result }: { result: TestState }) {
  if (result === "running") {
    return (
      <div className="test-box running">
        <b>Testing…</b>
        {" Starting the server and saying hello. The first run of an npx package can take up to a minute while it downloads."}
      </div>
    );
  }
  const texts = testResultTexts(result);
  const details = probeDetails(result);
  return (
    <div className={`test-box ${result.ok ? "ok" : "failed"}`}>
      <div>
        <b>{texts.headline}</b>
        {texts.detail}
      </div>
      {texts.tools && <div className="muted">{texts.tools}</div>}
      {texts.output !== null && !result.ok && <ServerOutput output={texts.output} open />}
      {details && <DetailsView details={details} />}
      {texts.output !== null && result.ok && <ServerOutput output={texts.output} open={false} />}
    </div>
  );
}

function ServerOutput({ output, open }: { output: string; open: boolean }) {
  return (
    <details open={open}>
      <summary>Server output</summary>
      <pre className="server-output">{output}</pre>
    </details>
  );
}

function DetailsView({ details }: { details: ProbeDetails }) {
  return (
    <details className="probe-details">
      <summary>Details · {details.summary}</summary>
      <div className="probe-details-body">
        <dl className="probe-facts">
          {details.protocol !== null && (
            <>
              <dt>Protocol</dt>
              <dd>{details.protocol}</dd>
            </>
          )}
          {details.capabilities !== null && (
            <>
              <dt>Capabilities</dt>
              <dd>{details.capabilities}</dd>
            </>
          )}
          {details.timings !== null && (
            <>
              <dt>Timings</dt>
              <dd>{details.timings}</dd>
            </>
          )}
        </dl>
        {details.notes.map((note) => (
          <div key={note} className="probe-note">
            {note}
          </div>
        ))}
        {details.sections.map((section) => (
          <div key={section.title} className="probe-section" data-section={section.title}>
            <h4>
              {section.title} ({section.items.length})
            </h4>
            <ul>
              {section.items.map((item, index) => (
                <li key={`${item.name} ${index}`}>
                  <code className="probe-item-name">{item.name}</code>
                  {item.extra !== null && (
                    <span className="muted" title="* marks a required input">
                      {" "}
                      ({item.extra})
                    </span>
                  )}
                  {item.description !== null && <span className="probe-item-description"> — {item.description}</span>}
                </li>
              ))}
            </ul>
          </div>
        ))}
        {details.instructions !== null && (
          <details className="probe-section">
            <summary>Instructions for the model</summary>
            <pre className="probe-instructions">{details.instructions}</pre>
          </details>
        )}
      </div>
    </details>
  );
}
