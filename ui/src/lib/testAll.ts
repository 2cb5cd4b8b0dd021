// "Test all": every switched-on server of a list tested, a few at a time,
// each row's mark following its test, and one line that sums them up.

import type { ProbeResult } from "./commands";

/** A row's place in a run: not started yet, under way, or its result. */
export type RunState = "waiting" | "testing" | ProbeResult;

export type TestMark = "waiting" | "testing" | "working" | "failed";

export function markOf(state: RunState): TestMark {
  if (state === "waiting" || state === "testing") return state;
  return state.ok ? "working" : "failed";
}

export const MARK_TEXTS: Readonly<Record<TestMark, { symbol: string; title: string }>> = {
  waiting: { symbol: "·", title: "Waiting to be tested" },
  testing: { symbol: "…", title: "Testing" },
  working: { symbol: "✓", title: "Works: show the result" },
  failed: { symbol: "✕", title: "Failed: show why" },
};

/** "7 working, 1 failed", with what is still to come while the run goes on. */
export function runSummary(states: readonly RunState[]): string {
  if (states.length === 0) return "No server is switched on.";
  const counts: Record<TestMark, number> = { waiting: 0, testing: 0, working: 0, failed: 0 };
  for (const state of states) counts[markOf(state)] += 1;
  const left = counts.waiting + counts.testing;
  const parts: string[] = [];
  if (counts.working > 0 || (counts.failed === 0 && left === 0)) parts.push(`${counts.working} working`);
  if (counts.failed > 0) parts.push(`${counts.failed} failed`);
  if (left > 0) parts.push(`${left} testing`);
  return parts.join(", ");
}

let machineCores = 2;

/** The native side's count of cores (app_platform); tests at once never exceed it. */
export function setMachineCores(cores: unknown): void {
  if (typeof cores === "number" && Number.isInteger(cores) && cores >= 1) machineCores = cores;
}

export function testSlots(): number {
  return machineCores;
}

/** A name for one run, unique enough that stopping it touches no other. */
export function newRunName(): string {
  const random = Math.random().toString(36).slice(2, 10);
  return `test-all-${Date.now().toString(36)}-${random}`;
}

export interface Pool {
  /** Starts nothing more and drops the answers still to come. */
  cancel(): void;
  /** Settles once every started item has answered, or at once after cancel. */
  finished: Promise<void>;
}

/**
 * Runs `work` on each item, at most `limit` at once, in the items' order.
 * `started` and `settled` report each item; nothing is reported after cancel.
 */
export function runPool<T, R>(
  items: readonly T[],
  limit: number,
  work: (item: T) => Promise<R>,
  started: (item: T) => void,
  settled: (item: T, outcome: { ok: true; value: R } | { ok: false; reason: unknown }) => void,
): Pool {
  let next = 0;
  let cancelled = false;
  let finish: () => void = () => undefined;
  const finished = new Promise<void>((resolve) => (finish = resolve));
  let running = 0;

  const launch = (): void => {
    while (!cancelled && running < Math.max(1, limit) && next < items.length) {
      const item = items[next++] as T;
      running += 1;
      started(item);
      work(item).then(
        (value) => done(item, { ok: true, value }),
        (reason: unknown) => done(item, { ok: false, reason }),
      );
    }
    if (running === 0 && (cancelled || next >= items.length)) finish();
  };
  const done = (item: T, outcome: { ok: true; value: R } | { ok: false; reason: unknown }): void => {
    running -= 1;
    if (cancelled) return;
    settled(item, outcome);
    launch();
  };

  launch();
  return {
    cancel: () => {
      cancelled = true;
      finish();
    },
    finished,
  };
}

/** A failure to reach the test at all, shown like a failed test. */
export function failedResult(error: string): ProbeResult {
  return { ok: false, server_name: null, server_version: null, tools: [], error, stderr: "", elapsed_ms: 0 };
}
