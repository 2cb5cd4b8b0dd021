import { describe, expect, it } from "vitest";
import { fromClientEntry, toClientEntry } from "./adapt";
import type { ClientId, ServerEntry } from "./commands";

const U = "https://mcp.example.test/mcp";

describe("toClientEntry", () => {
  const cases: [string, ClientId, ServerEntry, ServerEntry][] = [
    [
      "Claude Desktop bridges a remote server through mcp-remote, one --header pair per header",
      "claude-desktop",
      { url: U, type: "http", headers: { Authorization: "Bearer abc", "X-Team": "t" }, env: { A: "1" }, note: "x" },
      {
        command: "npx",
        args: ["-y", "mcp-remote", U, "--header", "Authorization: Bearer abc", "--header", "X-Team: t"],
        env: { A: "1" },
      },
    ],
    ["Claude Desktop without headers", "claude-desktop", { url: U }, { command: "npx", args: ["-y", "mcp-remote", U] }],
    ["Claude Desktop local stays", "claude-desktop", { command: "uvx", args: ["a"] }, { command: "uvx", args: ["a"] }],
    ["Cursor drops an HTTP type", "cursor", { url: U, type: "http" }, { url: U }],
    ["Cursor drops streamable-http", "cursor", { type: "streamable-http", url: U }, { url: U }],
    ["Cursor keeps sse", "cursor", { url: U, type: "sse" }, { url: U, type: "sse" }],
    ["Cursor local gains stdio", "cursor", { command: "npx" }, { command: "npx", type: "stdio" }],
    ["VS Code remote without type gains http", "vscode", { url: U }, { url: U, type: "http" }],
    ["VS Code local gains stdio", "vscode", { command: "npx", args: [] }, { command: "npx", args: [], type: "stdio" }],
    ["VS Code local keeps its type", "vscode", { type: "stdio", command: "npx" }, { type: "stdio", command: "npx" }],
    ["Claude Code local unchanged", "claude-code", { command: "npx" }, { command: "npx" }],
    ["Claude Code streamable-http becomes http", "claude-code", { url: U, type: "streamable-http" }, { url: U, type: "http" }],
    ["Claude Code keeps sse", "claude-code", { url: U, type: "sse" }, { url: U, type: "sse" }],
    ["Gemini HTTP goes to httpUrl", "gemini", { url: U, type: "http", headers: {} }, { headers: {}, httpUrl: U }],
    ["Gemini sse stays url", "gemini", { url: U, type: "sse" }, { url: U }],
    ["Gemini local loses its type", "gemini", { command: "npx", type: "stdio" }, { command: "npx" }],
    ["url and command count as local", "cursor", { url: U, command: "node" }, { url: U, command: "node", type: "stdio" }],
    ["url and command count as local for Claude Desktop", "claude-desktop", { url: U, command: "node" }, { url: U, command: "node" }],
  ];

  it.each(cases)("%s", (_label, client, entry, written) => {
    const before = structuredClone(entry);
    const out = toClientEntry(client, entry);
    expect(out).toEqual(written);
    // Key order is what reaches the file.
    expect(Object.keys(out)).toEqual(Object.keys(written));
    expect(entry).toEqual(before);
  });
});

describe("fromClientEntry", () => {
  const cases: [string, ClientId, ServerEntry, ServerEntry][] = [
    ["Gemini httpUrl is edited as an HTTP url", "gemini", { httpUrl: U, headers: {} }, { headers: {}, url: U, type: "http" }],
    ["Gemini url alone is sse", "gemini", { url: U }, { url: U, type: "sse" }],
    ["Gemini url with a type is left alone", "gemini", { url: U, type: "http" }, { url: U, type: "http" }],
    ["Gemini local unchanged", "gemini", { command: "npx" }, { command: "npx" }],
    [
      "Claude Desktop mcp-remote stays local",
      "claude-desktop",
      { command: "npx", args: ["-y", "mcp-remote", U] },
      { command: "npx", args: ["-y", "mcp-remote", U] },
    ],
    ["Cursor url without type unchanged", "cursor", { url: U }, { url: U }],
  ];

  it.each(cases)("%s", (_label, client, stored, generic) => {
    const before = structuredClone(stored);
    const out = fromClientEntry(client, stored);
    expect(out).toEqual(generic);
    expect(Object.keys(out)).toEqual(Object.keys(generic));
    expect(stored).toEqual(before);
  });

  it.each([
    { url: U, type: "http" },
    { url: U, type: "sse" },
  ])("round-trips Gemini's two remote kinds", (generic) => {
    expect(fromClientEntry("gemini", toClientEntry("gemini", generic))).toEqual(generic);
  });
});
