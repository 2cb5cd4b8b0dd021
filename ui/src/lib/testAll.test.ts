import { describe, expect, it } from "vitest";
import type { ProbeResult } from "./commands";
import { failedResult, markOf, runPool, runSummary, setMachineCores, testSlots, type RunState } from "./testAll";

const working: ProbeResult = { ...failedResult(""), ok: true, error: null };
const failed = failedResult("No command");

describe("runSummary", () => {
  it.each<[string, RunState[], string]>([
    ["all done", [working, working, working, working, working, working, working, failed], "7 working, 1 failed"],
    ["all working", [working, working], "2 working"],
    ["all failed", [failed], "1 failed"],
    ["under way", [working, "testing", "waiting", failed], "1 working, 1 failed, 2 testing"],
    ["just started", ["testing", "waiting"], "2 testing"],
    ["nothing switched on", [], "No server is switched on."],
  ])("%s", (_, states, text) => {
    expect(runSummary(states)).toBe(text);
  });

  it("marks each state", () => {
    expect([working, failed, "testing", "waiting"].map((state) => markOf(state as RunState))).toEqual([
      "working",
      "failed",
      "testing",
      "waiting",
    ]);
  });
});

describe("testSlots", () => {
  it("takes the machine's cores and ignores nonsense", () => {
    setMachineCores(4);
    setMachineCores(0);
    setMachineCores("8");
    setMachineCores(2.5);
    expect(testSlots()).toBe(4);
    setMachineCores(2);
  });
});

/** Work whose answers the test hands out by hand. */
function manualWork() {
  const pending = new Map<number, { resolve: (value: string) => void; reject: (reason: unknown) => void }>();
  const work = (item: number) =>
    new Promise<string>((resolve, reject) => {
      pending.set(item, { resolve, reject });
    });
  return { pending, work };
}

const tick = () => new Promise((resolve) => setTimeout(resolve, 0));

describe("runPool", () => {
  it("keeps at most the limit under way and reports each item once", async () => {
    const { pending, work } = manualWork();
    const events: string[] = [];
    let highest = 0;
    const pool = runPool(
      [1, 2, 3, 4, 5],
      2,
      (item) => {
        highest = Math.max(highest, pending.size + 1);
        return work(item);
      },
      (item) => events.push(`start ${item}`),
      (item, outcome) => {
        pending.delete(item);
        events.push(outcome.ok ? `done ${item} ${outcome.value}` : `failed ${item}`);
      },
    );
    expect(events).toEqual(["start 1", "start 2"]);
    pending.get(2)?.resolve("b");
    await tick();
    pending.get(1)?.reject(new Error("x"));
    await tick();
    for (const item of [3, 4, 5]) {
      pending.get(item)?.resolve("c");
      await tick();
    }
    await pool.finished;
    expect(events).toEqual(["start 1", "start 2", "done 2 b", "start 3", "failed 1", "start 4", "done 3 c", "start 5", "done 4 c", "done 5 c"]);
    expect(highest).toBeLessThanOrEqual(2);
  });

  it("starts nothing and reports nothing after cancel", async () => {
    const { pending, work } = manualWork();
    const events: string[] = [];
    const pool = runPool(
      [1, 2, 3],
      1,
      work,
      (item) => events.push(`start ${item}`),
      (item) => events.push(`done ${item}`),
    );
    pool.cancel();
    await pool.finished;
    pending.get(1)?.resolve("late");
    await tick();
    expect(events).toEqual(["start 1"]);
  });

  it("finishes at once with nothing to do", async () => {
    await runPool([], 2, () => Promise.resolve(1), () => undefined, () => undefined).finished;
  });
});
