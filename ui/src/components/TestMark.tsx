import { MARK_TEXTS, markOf, runSummary, type RunState } from "../lib/testAll";

/** A row's mark in a "Test all" run; a finished one opens the row's result. */
export function TestMark({ state, onOpen }: { state: RunState; onOpen: () => void }) {
  const mark = markOf(state);
  const texts = MARK_TEXTS[mark];
  if (mark === "waiting" || mark === "testing") {
    return (
      <span className={`test-mark ${mark}`} data-mark={mark} title={texts.title}>
        {texts.symbol}
      </span>
    );
  }
  return (
    <button type="button" className={`test-mark ${mark}`} data-mark={mark} title={texts.title} aria-label={texts.title} onClick={onOpen}>
      {texts.symbol}
    </button>
  );
}

export interface TestAllView {
  states: Readonly<Record<string, RunState>>;
  running: boolean;
  onStart: () => void;
  onStop: () => void;
  onOpen: (name: string) => void;
}

/** The toolbar's part: the button and, once a run has begun, its summary line. */
export function TestAllControls({ view }: { view: TestAllView }) {
  const states = Object.values(view.states);
  return (
    <>
      <button type="button" className="ghost small test-all" onClick={view.running ? view.onStop : view.onStart}>
        {view.running ? "Stop tests" : "Test all"}
      </button>
      {(view.running || states.length > 0) && (
        <span className="test-summary muted" role="status">
          {runSummary(states)}
        </span>
      )}
    </>
  );
}
