import { useEffect, useRef, useState } from "react";
import { Modal } from "./Modal";
import {
  WATCH_POLL_MS,
  WATCH_TIMEOUT_MS,
  dialogSteps,
  dialogTitle,
  footerButtons,
  initialState,
  phaseAfterChecks,
  watchFinished,
  withRestartSettings,
  type ApplyOptions,
  type ApplyState,
  type CheckOutcome,
  type Step,
  type StepLine,
} from "../lib/apply";
import { api, errorText, type RestartOutcome } from "../lib/commands";
import "./Dialogs.css";

/**
 * How long the watch lasts. Browser tests shorten it by setting
 * `window.vantroWatchTimeoutMs` before the page loads; nothing else sets it.
 */
function watchTimeoutMs(): number {
  const override = (window as { vantroWatchTimeoutMs?: unknown }).vantroWatchTimeoutMs;
  return typeof override === "number" && Number.isFinite(override) && override > 0 ? override : WATCH_TIMEOUT_MS;
}

export interface ApplyDialogProps {
  options: ApplyOptions;
  /** Called once as the dialog goes away; `done` when it ended with "Done". */
  onClose: (done: boolean) => void;
}

/** One restart's watch: the time Claude was opened, as its logs count it. */
interface WatchRun {
  sinceMs: number;
}

const MARKS: Record<Step["state"], string> = { active: "", done: "✓", warn: "!", todo: "" };

export function ApplyDialog({ options, onClose }: ApplyDialogProps) {
  // The opening arguments are fixed for the life of the dialog.
  const [fixed] = useState(options);
  const [state, setState] = useState<ApplyState>(() => initialState(fixed));
  const [watchRun, setWatchRun] = useState<WatchRun | null>(null);
  // Set when the dialog goes away; a restart still in flight then changes nothing.
  const closed = useRef(false);
  useEffect(() => {
    closed.current = false;
    return () => {
      closed.current = true;
    };
  }, []);

  // The check: one server after another, each awaited, stopped by closing.
  useEffect(() => {
    if (initialState(fixed).phase !== "checking") return;
    let stopped = false;
    const run = async () => {
      for (const server of fixed.turnedOn) {
        if (stopped) return;
        setState((current) => ({ ...current, checks: { ...current.checks, [server.name]: "running" } }));
        let outcome: CheckOutcome;
        try {
          const probe = await api.test(server.entry);
          outcome = { ok: probe.ok, tools: probe.tools, error: probe.error };
        } catch (reason) {
          outcome = { ok: false, tools: [], error: errorText(reason) };
        }
        if (stopped) return;
        setState((current) => ({ ...current, checks: { ...current.checks, [server.name]: outcome } }));
      }
      setState((current) => ({ ...current, phase: phaseAfterChecks(fixed) }));
    };
    void run();
    return () => {
      stopped = true;
    };
  }, [fixed]);

  // The watch: poll Claude's logs until every server is final or time runs out.
  useEffect(() => {
    if (watchRun === null) return;
    let stopped = false;
    let pause: ReturnType<typeof setTimeout> | undefined;
    let wake: (() => void) | undefined;
    const names = fixed.turnedOn.map((server) => server.name);
    const deadline = Date.now() + watchTimeoutMs();
    const run = async () => {
      let timedOut = false;
      try {
        for (;;) {
          const reports = await api.connectionStatus(names, watchRun.sinceMs);
          if (stopped) return;
          setState((current) => ({ ...current, reports }));
          if (watchFinished(reports)) break;
          if (Date.now() > deadline) {
            timedOut = true;
            break;
          }
          await new Promise<void>((resolve) => {
            wake = resolve;
            pause = setTimeout(resolve, WATCH_POLL_MS);
          });
          if (stopped) return;
        }
      } catch (reason) {
        if (!stopped) setState((current) => ({ ...current, phase: "confirm", error: errorText(reason) }));
        return;
      }
      setState((current) => ({ ...current, phase: "done", timedOut }));
    };
    void run();
    return () => {
      stopped = true;
      clearTimeout(pause);
      wake?.();
    };
  }, [fixed, watchRun]);

  const restart = async () => {
    setState((current) => ({ ...current, error: null, phase: "restarting" }));
    let outcome: RestartOutcome;
    try {
      outcome = await api.restartClaude();
    } catch (reason) {
      if (!closed.current) setState((current) => ({ ...current, phase: "confirm", error: errorText(reason) }));
      return;
    }
    if (closed.current) return;
    if (fixed.turnedOn.length === 0 || !fixed.watch) {
      setState((current) => ({ ...withRestartSettings(current, outcome), phase: "done" }));
      return;
    }
    setState((current) => ({ ...withRestartSettings(current, outcome), phase: "watching", reports: [], timedOut: false }));
    setWatchRun({ sinceMs: outcome.sinceMs });
  };

  const close = (done: boolean) => {
    closed.current = true;
    onClose(done);
  };

  const title = dialogTitle(fixed, state);
  const steps = dialogSteps(fixed, state);
  const footer = footerButtons(fixed, state);

  return (
    // This dialog only closes through its own buttons: a press outside it does nothing.
    <Modal
      className="dialog apply-dialog"
      label="Apply changes to Claude"
      onEscape={!footer.done && footer.closeLabel === "Later" && !footer.closeDisabled ? () => close(false) : undefined}
    >
      <h2 className="dialog-title">{title}</h2>
      <ol className="apply-steps">
        {steps.map((step, index) => (
          <li key={step.title} className={`apply-step ${step.state}`} data-state={step.state}>
            <span className="step-marker" aria-hidden="true">
              {MARKS[step.state] || index + 1}
            </span>
            <div className="step-content">
              <div className="step-title">{step.title}</div>
              {step.lines.length > 0 && (
                <div className="step-body">
                  {groupLines(step.lines).map((group, groupIndex) => (
                    <div key={groupIndex} className="step-line">
                      {group.map((line, lineIndex) => (
                        <StepText key={lineIndex} line={line} />
                      ))}
                    </div>
                  ))}
                </div>
              )}
            </div>
          </li>
        ))}
      </ol>
      {state.error !== null && <div className="dialog-error">{state.error}</div>}
      <div className="dialog-foot">
        <span className="spacer" />
        {footer.done ? (
          <button type="button" className="primary" onClick={() => close(true)}>
            Done
          </button>
        ) : (
          <>
            <button type="button" disabled={footer.closeDisabled} onClick={() => close(false)}>
              {footer.closeLabel}
            </button>
            <button type="button" className="primary" disabled={footer.primaryDisabled} onClick={() => void restart()}>
              {footer.primaryLabel}
            </button>
          </>
        )}
      </div>
    </Modal>
  );
}

/**
 * Lines with a bold server name each stand on their own; a line without one
 * continues the text before it (the apply hint and its warning form one paragraph).
 */
function groupLines(lines: StepLine[]): StepLine[][] {
  const groups: StepLine[][] = [];
  for (const line of lines) {
    const last = groups[groups.length - 1];
    if (line.bold === undefined && last !== undefined && last.every((item) => item.bold === undefined) && line.text.startsWith(" "))
      last.push(line);
    else groups.push([line]);
  }
  return groups;
}

function StepText({ line }: { line: StepLine }) {
  const className = `tone-${line.tone}`;
  if (line.bold === undefined) return <span className={className}>{line.text}</span>;
  // A bold part either leads (a server's name) or sits inside the text ("click OK.").
  if (line.after !== undefined)
    return (
      <span className={className}>
        {line.text}
        <b>{line.bold}</b>
        {line.after}
      </span>
    );
  return (
    <span className={className}>
      <b>{line.bold}</b>
      {line.text}
    </span>
  );
}
