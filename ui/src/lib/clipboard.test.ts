import { describe, expect, it } from "vitest";
import { CLIPBOARD_LIMIT, checkClipboard, clipboardOffer } from "./clipboard";
import type { ServerRow } from "./commands";

const copied = JSON.stringify({ mcpServers: { x: { command: "npx", args: ["-y", "x"] } } });
const rowX: ServerRow = { name: "x", enabled: true, entry: { command: "npx", args: ["-y", "x"] } };

describe("clipboardOffer", () => {
  it.each([
    ["a settings object with one server", copied, [], null, ["x"]],
    ["a claude mcp add line", "claude mcp add github -- npx -y @modelcontextprotocol/server-github", [], null, ["github"]],
    ["plain text", "hello", [], null, null],
    ["the last dismissed text", copied, [], copied, null],
    ["servers already present with identical entries", copied, [rowX], null, null],
    ["a bare server object without a name", JSON.stringify({ command: "npx" }), [], null, null],
    ["text that does not parse", "{ not json", [], null, null],
    ["text over the limit", copied + " ".repeat(CLIPBOARD_LIMIT), [], null, null],
  ] as [string, string, ServerRow[], string | null, string[] | null][])("%s", (_label, text, rows, dismissed, names) => {
    const offer = clipboardOffer(text, rows, dismissed);
    expect(offer ? offer.names : null).toEqual(names);
  });

  it("offers servers whose stored entry differs in key order", () => {
    const reordered: ServerRow = { name: "x", enabled: true, entry: { args: ["-y", "x"], command: "npx" } };
    expect(clipboardOffer(copied, [reordered], null)?.names).toEqual(["x"]);
  });
});

describe("checkClipboard", () => {
  const current = { text: "old", names: ["old"] };
  it("keeps the current offer when the clipboard cannot be read", async () => {
    await expect(checkClipboard(() => Promise.reject(new Error("denied")), [], null, current)).resolves.toBe(current);
  });
  it("withdraws the offer when the clipboard holds nothing", async () => {
    await expect(checkClipboard(() => Promise.resolve(null), [], null, current)).resolves.toBeNull();
  });
});
