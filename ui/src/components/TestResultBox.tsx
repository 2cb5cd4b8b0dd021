import type { ProbeResult } from "../lib/commands";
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
  return (
    <div className={`test-box ${result.ok ? "ok" : "failed"}`}>
      <div>
        <b>{texts.headline}</b>
        {texts.detail}
      </div>
      {texts.tools && <div className="muted">{texts.tools}</div>}
      {texts.output !== null && (
        <details open={!result.ok}>
          <summary>Server output</summary>
          <pre className="server-output">{texts.output}</pre>
        </details>
      )}
    </div>
  );
}
