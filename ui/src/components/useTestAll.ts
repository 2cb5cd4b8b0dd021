import { useCallback, useEffect, useRef, useState } from "react";
import { api, errorText, type ClientId, type ServerRow } from "../lib/commands";
import { rowState } from "../lib/servers";
import { failedResult, newRunName, runPool, testSlots, type RunState } from "../lib/testAll";

export interface TestAll {
  /** Each tested row's state, by server name; empty before a run. */
  states: Readonly<Record<string, RunState>>;
  running: boolean;
  start: (rows: readonly ServerRow[]) => void;
  stop: () => void;
}

/**
 * One "Test all" run at a time for the list on show. Leaving the list (a
 * new target, another view, the page going) stops what is left of the run,
 * its servers with it.
 */
export function useTestAll(client: ClientId, listKey: string): TestAll {
  const [states, setStates] = useState<Record<string, RunState>>({});
  const [running, setRunning] = useState(false);
  const current = useRef<{ run: string; cancel: () => void } | null>(null);

  const stop = useCallback(() => {
    const run = current.current;
    if (!run) return;
    current.current = null;
    run.cancel();
    setRunning(false);
    // Rows not tested to the end lose their marks.
    setStates((known) =>
      Object.fromEntries(Object.entries(known).filter(([, state]) => state !== "waiting" && state !== "testing")),
    );
    void api.stopTests(run.run).catch(() => undefined);
  }, []);

  const start = useCallback(
    (rows: readonly ServerRow[]) => {
      stop();
      const run = newRunName();
      const switchedOn = rows.filter((row) => rowState(row) === "on");
      const set = (name: string, state: RunState) => setStates((known) => ({ ...known, [name]: state }));
      setStates(Object.fromEntries(switchedOn.map((row) => [row.name, "waiting" as RunState])));
      const pool = runPool(
        switchedOn,
        testSlots(),
        async (row) => api.testInRun(await api.genericEntry(client, row.entry), run),
        (row) => set(row.name, "testing"),
        (row, outcome) => set(row.name, outcome.ok ? outcome.value : failedResult(errorText(outcome.reason))),
      );
      current.current = { run, cancel: pool.cancel };
      setRunning(true);
      void pool.finished.then(() => {
        if (current.current?.run !== run) return;
        current.current = null;
        setRunning(false);
      });
    },
    [client, stop],
  );

  // A new list starts without marks; the old one's run ends, and so does
  // the run of a page that goes away.
  useEffect(() => {
    setStates({});
    return stop;
  }, [listKey, stop]);
  useEffect(() => {
    window.addEventListener("pagehide", stop);
    return () => window.removeEventListener("pagehide", stop);
  }, [stop]);

  return { states, running, start, stop };
}
