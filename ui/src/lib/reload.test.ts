import { describe, expect, it, vi } from "vitest";
import type { ClientStatus, ServerRow } from "./commands";
import { reloadTarget, type ReloadCommands, type ReloadSinks } from "./reload";

const granted: ClientStatus = {
  config_path: "/c.json",
  config_exists: true,
  claude_running: false,
  is_override: true,
  access_granted: true,
};
const rows: ServerRow[] = [{ name: "a", enabled: true, entry: { command: "npx" } }];

function fakes(overrides: Partial<ReloadCommands> = {}) {
  const commands: ReloadCommands = {
    status: vi.fn().mockResolvedValue(granted),
    list: vi.fn().mockResolvedValue(rows),
    codeScopes: vi.fn().mockResolvedValue({ user_count: 1, projects: [] }),
    appProjects: vi.fn().mockResolvedValue([]),
    ...overrides,
  };
  const sinks = {
    status: vi.fn(),
    rows: vi.fn(),
    loadError: vi.fn(),
    codeScopes: vi.fn(),
    projects: vi.fn(),
    listed: vi.fn(),
  } satisfies ReloadSinks;
  return { commands, sinks };
}

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

describe("reloadTarget", () => {
  it("stores status and rows, clears the error and asks for the picker's lists", async () => {
    const { commands, sinks } = fakes();
    await reloadTarget("cursor:project:/p", () => true, commands, sinks);
    await settle();
    expect(commands.status).toHaveBeenCalledWith("cursor:project:/p");
    expect(commands.list).toHaveBeenCalledWith("cursor:project:/p");
    expect(sinks.rows).toHaveBeenCalledWith(rows);
    expect(sinks.loadError).toHaveBeenCalledWith(null);
    expect(commands.appProjects).toHaveBeenCalledWith("cursor");
    expect(sinks.projects).toHaveBeenCalledWith("cursor", []);
    expect(commands.codeScopes).not.toHaveBeenCalled();
    expect(sinks.listed).toHaveBeenCalledWith(rows);

    const code = fakes();
    await reloadTarget("claude-code:local:/p", () => true, code.commands, code.sinks);
    await settle();
    expect(code.sinks.codeScopes).toHaveBeenCalledWith({ user_count: 1, projects: [] });
    expect(code.commands.appProjects).not.toHaveBeenCalled();
  });

  it("stops at the status while access is not granted", async () => {
    const { commands, sinks } = fakes({ status: vi.fn().mockResolvedValue({ ...granted, access_granted: false }) });
    await reloadTarget("gemini", () => true, commands, sinks);
    expect(sinks.status).toHaveBeenCalledOnce();
    expect(commands.list).not.toHaveBeenCalled();
    expect(sinks.listed).not.toHaveBeenCalled();
  });

  it("shows a failed listing as the load error and asks for the status once more", async () => {
    const { commands, sinks } = fakes({ list: vi.fn().mockRejectedValue("Config file is not valid JSON") });
    await reloadTarget("claude-desktop", () => true, commands, sinks);
    await settle();
    expect(sinks.loadError).toHaveBeenCalledWith("Config file is not valid JSON");
    expect(commands.status).toHaveBeenCalledTimes(2);
    expect(sinks.status).toHaveBeenCalledTimes(2);
    expect(sinks.rows).not.toHaveBeenCalled();
  });

  it("ignores a failed scope list", async () => {
    const { commands, sinks } = fakes({ codeScopes: vi.fn().mockRejectedValue("nope") });
    await reloadTarget("claude-code", () => true, commands, sinks);
    await settle();
    expect(sinks.loadError).toHaveBeenCalledWith(null);
    expect(sinks.loadError).toHaveBeenCalledOnce();
  });

  it("drops answers that arrive after the target changed", async () => {
    let current = "cursor";
    let answerList: (value: ServerRow[]) => void = () => undefined;
    const { commands, sinks } = fakes({ list: vi.fn(() => new Promise<ServerRow[]>((resolve) => (answerList = resolve))) });
    const done = reloadTarget("cursor", (target) => target === current, commands, sinks);
    await settle();
    current = "claude-desktop";
    answerList(rows);
    await done;
    expect(sinks.rows).not.toHaveBeenCalled();
    expect(sinks.listed).not.toHaveBeenCalled();
  });
});
