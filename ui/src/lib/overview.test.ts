import { describe, expect, it } from "vitest";
import type { Overview, ServerEntry, ServerRow } from "./commands";
import { cellTitle, clashingName, copyableEntry, entryDifferences, freeName, overviewColumns, overviewRows } from "./overview";
import { setSecretKeyWords } from "./secrets";

setSecretKeyWords(["key", "token", "secret", "pass", "auth", "bearer"]);

function row(name: string, generic: ServerEntry, state: ServerRow["state"] = "on"): ServerRow {
  return { name, enabled: state === "on", state, entry: generic, generic };
}

const STDIO: ServerEntry = { command: "npx", args: ["-y", "pkg"], env: { API_TOKEN: "abc", DEBUG: "1" } };
const REMOTE: ServerEntry = { url: "https://a.test/mcp", type: "http", headers: { Authorization: "Bearer t1" } };

const OVERVIEW: Overview = {
  clients: [
    {
      client: "claude-desktop",
      access: true,
      scopes: [
        {
          target: "claude-desktop",
          scope: "user",
          project: null,
          rows: [
            row("files", STDIO),
            // Claude Desktop reaches a remote server through its bridge.
            row("web", { command: "npx", args: ["-y", "mcp-remote", "https://a.test/mcp", "--header", "Authorization: Bearer t1"] }),
          ],
        },
      ],
    },
    {
      client: "claude-code",
      access: true,
      scopes: [
        { target: "claude-code", scope: "user", project: null, rows: [row("files", { ...STDIO, env: { DEBUG: "1", API_TOKEN: "abc" } })] },
        { target: "claude-code:local:/p/app", scope: "local", project: "/p/app", rows: [] },
        { target: "claude-code:project:/p/app", scope: "project", project: "/p/app", rows: [row("web", REMOTE, "pending")] },
      ],
    },
    {
      client: "cursor",
      access: true,
      scopes: [
        {
          target: "cursor",
          scope: "user",
          project: null,
          rows: [row("files", { ...STDIO, env: { API_TOKEN: "rotated", DEBUG: "2" } }, "off"), row("Web", REMOTE)],
        },
      ],
    },
    { client: "codex", access: false },
    {
      client: "gemini",
      access: true,
      scopes: [{ target: "gemini", scope: "user", project: null, error: "Config file is not valid JSON." }],
    },
  ],
};

describe("overviewColumns", () => {
  it("lists user scopes, project scopes that hold servers or failed, and one column per client without access", () => {
    expect(overviewColumns(OVERVIEW).map((column) => (column.kind === "scope" ? column.target : `ask ${column.client}`))).toEqual([
      "claude-desktop",
      "claude-code",
      "claude-code:project:/p/app",
      "cursor",
      "ask codex",
      "gemini",
    ]);
    const shared = overviewColumns(OVERVIEW)[2];
    expect(shared).toMatchObject({ scope: "project:/p/app", title: "Claude Code", subtitle: "app, shared" });
  });
});

describe("overviewRows", () => {
  const columns = overviewColumns(OVERVIEW);

  it("gives one row per name with each scope's state, and marks only real differences", () => {
    const rows = overviewRows(OVERVIEW, columns);
    expect(rows.map((item) => [item.name, item.differs])).toEqual([
      ["files", true],
      ["web", false],
      ["Web", false],
    ]);
    const files = rows[0]!;
    expect([...files.cells.keys()]).toEqual(["claude-desktop", "claude-code", "cursor"]);
    expect(files.cells.get("cursor")?.state).toBe("off");
    // Key order is not a difference; the rotated token and changed value are, the secret masked.
    expect(files.cells.get("claude-code")?.differences).toEqual([]);
    expect(files.cells.get("cursor")?.differences).toEqual([
      "Environment API_TOKEN: another value (••••)",
      "Environment DEBUG: 2 instead of 1",
    ]);
    // The bridge in Claude Desktop and the remote entry in Claude Code are the same server.
    expect(rows[1]!.cells.get("claude-code:project:/p/app")?.state).toBe("pending");
  });

  it("filters by name and summary as the server list does", () => {
    expect(overviewRows(OVERVIEW, columns, "a.test").map((item) => item.name)).toEqual(["web", "Web"]);
    expect(overviewRows(OVERVIEW, columns, "nothing")).toEqual([]);
  });

  it("titles a cell with where it is, its state and its differences, secrets masked", () => {
    const cell = overviewRows(OVERVIEW, columns)[0]!.cells.get("cursor")!;
    const title = cellTitle(cell);
    expect(title).toContain("Cursor · all projects: Switched off");
    expect(title).not.toContain("rotated");
  });
});

describe("entryDifferences", () => {
  it.each<[string, ServerEntry, ServerEntry, string[]]>([
    ["the same", STDIO, { ...STDIO, type: "stdio" }, []],
    ["command and arguments", STDIO, { ...STDIO, command: "uvx", args: ["pkg", "--api-key", "s3"] }, [
      "Command: uvx instead of npx",
      "Arguments: pkg --api-key •••• instead of -y pkg",
    ]],
    ["environment names", STDIO, { command: "npx", args: ["-y", "pkg"], env: { API_TOKEN: "abc", LEVEL: "3" } }, [
      "Environment only here: LEVEL",
      "Environment missing here: DEBUG",
    ]],
    ["local against remote", STDIO, REMOTE, ["Remote server here: https://a.test/mcp  (Authorization: ••••)"]],
    ["URL, transport and headers", REMOTE, { url: "https://b.test/mcp", type: "sse", headers: { Authorization: "Bearer t2", "X-Team": "a" } }, [
      "URL: https://b.test/mcp instead of https://a.test/mcp",
      "Transport: sse instead of http",
      "Header only here: X-Team",
      "Header Authorization: another value (••••)",
    ]],
    ["Gemini's httpUrl as read back, against a URL without type", { url: "https://a.test/mcp", type: "http" }, { url: "https://a.test/mcp" }, []],
  ])("%s", (_label, reference, other, expected) => {
    expect(entryDifferences(reference, other)).toEqual(expected);
  });
});

describe("names at a target", () => {
  it("finds a free name and the name a copy would meet", () => {
    expect(freeName("files", ["files", "Files-2"])).toBe("files-3");
    expect(clashingName("cursor", "Web", ["web"])).toBeNull();
    expect(clashingName("gemini", "Web", ["web"])).toBe("web");
    expect(clashingName("vscode", "web", ["web"])).toBe("web");
  });
});

describe("copyableEntry", () => {
  it("turns Claude Desktop's plain bridge back into the remote server, and leaves any other command alone", () => {
    const bridge = { command: "npx", args: ["-y", "mcp-remote", "https://a.test/mcp", "--header", "Authorization: Bearer t1"] };
    expect(copyableEntry(bridge)).toEqual({ url: "https://a.test/mcp", type: "http", headers: { Authorization: "Bearer t1" } });
    expect(copyableEntry({ command: "npx", args: ["mcp-remote", "https://a.test/mcp"] })).toEqual({ url: "https://a.test/mcp", type: "http" });
    for (const kept of [
      { command: "npx", args: ["-y", "mcp-remote", "https://a.test/mcp", "--transport", "sse-only"] },
      { command: "npx", args: ["-y", "mcp-remote", "https://a.test/mcp"], cwd: "/srv" },
      STDIO,
    ])
      expect(copyableEntry(kept)).toBe(kept);
    expect(copyableEntry({ type: "stdio", command: "npx" })).toEqual({ command: "npx" });
  });
});
