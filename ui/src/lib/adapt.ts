// Conversion between the generic form of a server entry, which the interface
// edits and tests, and the dialect each client stores. Both directions work on
// a shallow copy and never change the entry they are given.

import type { ClientId, ServerEntry } from "./commands";

function isSet(value: unknown): boolean {
  return value !== undefined && value !== null && value !== "";
}

/** Remote when a URL is set and no command is: an entry with both counts as local. */
export function isRemoteEntry(entry: ServerEntry): boolean {
  return isSet(entry.url) && !isSet(entry.command);
}

function textRecord(value: unknown): Record<string, unknown> | undefined {
  return value !== null && typeof value === "object" && !Array.isArray(value)
    ? (value as Record<string, unknown>)
    : undefined;
}

/** Claude Desktop speaks only stdio: a remote server is reached through mcp-remote. */
function desktopBridgeEntry(entry: ServerEntry): ServerEntry {
  const args: unknown[] = ["-y", "mcp-remote", entry.url];
  for (const [name, value] of Object.entries(textRecord(entry.headers) ?? {})) {
    args.push("--header", `${name}: ${String(value)}`);
  }
  const bridged: ServerEntry = { command: "npx", args };
  const env = textRecord(entry.env);
  if (env) bridged.env = { ...env };
  return bridged;
}

export function toClientEntry(client: ClientId, entry: ServerEntry): ServerEntry {
  const out: ServerEntry = { ...entry };
  const remote = isRemoteEntry(out);
  switch (client) {
    case "gemini":
      // Gemini tells streamable HTTP (httpUrl) from server-sent events (url) by the key.
      if (remote && out.type !== "sse") {
        const url = out.url;
        delete out.url;
        out.httpUrl = url;
      }
      delete out.type;
      return out;
    case "claude-desktop":
      return remote ? desktopBridgeEntry(out) : out;
    case "cursor":
      if (remote) {
        if (out.type === "http" || out.type === "streamable-http") delete out.type;
        return out;
      }
      break;
    case "claude-code":
    case "vscode":
      if (remote) {
        if (out.type === undefined || out.type === "streamable-http") out.type = "http";
        return out;
      }
      break;
  }
  if ((client === "cursor" || client === "vscode") && isSet(out.command) && out.type === undefined) {
    out.type = "stdio";
  }
  return out;
}

export function fromClientEntry(client: ClientId, entry: ServerEntry): ServerEntry {
  const out: ServerEntry = { ...entry };
  if (client !== "gemini") return out;
  if (typeof out.httpUrl === "string" && !isSet(out.url)) {
    out.url = out.httpUrl;
    out.type = "http";
    delete out.httpUrl;
  } else if (isRemoteEntry(out) && out.type === undefined) {
    out.type = "sse";
  }
  return out;
}
