import { describe, expect, it, vi } from "vitest";
import type { AppliedInputs, ServerEntry } from "./commands";
import { copyReady, planProblem, promptsFor, withoutInputReferences, writeCopies, type CopyPlan } from "./copy";
import type { ScopeColumn } from "./overview";

const ENTRY: ServerEntry = { command: "npx", args: ["-y", "pkg"] };

function column(target: string, subtitle = "all projects"): ScopeColumn {
  const client = target.split(":")[0] as ScopeColumn["client"];
  const scope = target.includes(":") ? target.slice(client.length + 1) : "user";
  return { kind: "scope", client, target, scope, title: client, subtitle, error: null };
}

function applied(filled = true): AppliedInputs {
  return { applied: ENTRY, written: { ...ENTRY, type: "stdio" }, checks: [{ id: "env-X", filled, canUseAsTyped: false, acceptedAsTyped: false }] };
}

function plan(target: string, changes: Partial<CopyPlan> = {}): CopyPlan {
  return {
    target: column(target),
    item: { name: "files", entry: ENTRY, inputs: [] },
    check: applied(),
    clash: null,
    choice: null,
    newName: "files-2",
    taken: [],
    ...changes,
  };
}

const CLASH = { name: "files", entry: { command: "uvx" } };

describe("copyReady", () => {
  it.each<[string, CopyPlan[], boolean]>([
    ["a plain copy", [plan("cursor")], true],
    ["an unfilled detail", [plan("cursor", { check: applied(false) })], false],
    ["a clash not yet decided", [plan("cursor"), plan("vscode", { clash: CLASH })], false],
    ["a clash replaced", [plan("vscode", { clash: CLASH, choice: "replace" })], true],
    ["every target skipped", [plan("vscode", { clash: CLASH, choice: "skip" })], false],
    ["a skipped target with unfilled details", [plan("cursor"), plan("vscode", { clash: CLASH, choice: "skip", check: applied(false) })], true],
    ["a new name that is taken", [plan("vscode", { clash: CLASH, choice: "rename", taken: ["files", "files-2"] })], false],
    ["Gemini's names in another case", [plan("gemini", { clash: CLASH, choice: "rename", newName: "FILES-2", taken: ["files-2"] })], false],
    ["an empty new name", [plan("vscode", { clash: CLASH, choice: "rename", newName: " " })], false],
  ])("%s", (_label, plans, ready) => {
    expect(copyReady(plans)).toBe(ready);
  });

  it("says what is missing", () => {
    expect(planProblem(plan("vscode", { clash: CLASH }))).toBe("Choose what to do with the server that is already there.");
  });
});

describe("writeCopies", () => {
  it("writes each target on its own, replacing, renaming or skipping, and reports every one", async () => {
    const save = vi.fn(async (target: string, _originalName: string | null, _name: string, _entry: unknown) => {
      if (target === "gemini") throw "The config file changed; nothing was changed.";
      return null;
    });
    const applyCredentials = vi.fn(async () => applied());
    const addVscodeInputs = vi.fn(async () => 1);
    const setEnabled = vi.fn(async () => null);
    const outcomes = await writeCopies(
      [
        plan("cursor"),
        plan("gemini"),
        plan("vscode", { clash: CLASH, choice: "replace" }),
        plan("claude-code", { clash: CLASH, choice: "rename", newName: " files-2 " }),
        plan("claude-desktop", { clash: CLASH, choice: "skip" }),
        plan("claude-code:project:/p"),
        plan("claude-code:project:/q", { clash: CLASH, choice: "replace" }),
      ],
      { save, applyCredentials, addVscodeInputs, setEnabled },
    );
    expect(save.mock.calls.map((call) => call.slice(0, 3))).toEqual([
      ["cursor", null, "files"],
      ["gemini", null, "files"],
      ["vscode", "files", "files"],
      ["claude-code", null, "files-2"],
      ["claude-code:project:/p", null, "files"],
      ["claude-code:project:/q", "files", "files"],
    ]);
    // A new server in Claude Code's shared file is approved; a replaced one keeps its state.
    expect(setEnabled.mock.calls).toEqual([["claude-code:project:/p", "files", true]]);
    expect(save.mock.calls[0]?.[3]).toEqual({ ...ENTRY, type: "stdio" });
    expect(outcomes.map((outcome) => [outcome.message, outcome.error !== null])).toEqual([
      ["Copied files to Cursor.", false],
      ["Not copied to Gemini CLI: The config file changed; nothing was changed.", true],
      ["Replaced files in VS Code.", false],
      ["Copied files-2 to Claude Code.", false],
      ["Copied files to Claude Code · all projects.", false],
      ["Replaced files in Claude Code · all projects.", false],
    ]);
  });
});

describe("VS Code's input prompts", () => {
  const entry: ServerEntry = {
    url: "https://a.test/mcp",
    headers: { Authorization: "Bearer ${input:api-key}", "X-Team": "blue" },
    env: { DB: "${input:db}" },
  };
  const prompts = [{ id: "api-key", type: "promptString", password: true }, { id: "other" }, { id: "db" }];

  it("travel with a copy to another VS Code file, those referred to only", () => {
    expect(promptsFor(entry, prompts)).toEqual([prompts[0], prompts[2]]);
    expect(promptsFor({ command: "npx" }, prompts)).toEqual([]);
  });

  it("are left empty for other clients, so the review asks for their answers", () => {
    expect(withoutInputReferences(entry)).toEqual({
      url: "https://a.test/mcp",
      headers: { Authorization: "Bearer ", "X-Team": "blue" },
      env: { DB: "" },
    });
    expect(withoutInputReferences({ command: "x", args: ["${input:path}", "-v"] })).toEqual({ command: "x", args: ["", "-v"] });
  });

  it("are added to the target before the copy is saved", async () => {
    const calls: string[] = [];
    await writeCopies([plan("vscode:project:/p", { prompts: [prompts[0]] })], {
      addVscodeInputs: async (target) => void calls.push(`inputs ${target}`),
      save: async (target) => void calls.push(`save ${target}`),
      setEnabled: async () => null,
      applyCredentials: async () => applied(),
    });
    expect(calls).toEqual(["inputs vscode:project:/p", "save vscode:project:/p"]);
  });
});
