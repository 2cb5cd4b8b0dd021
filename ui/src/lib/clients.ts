// The five clients, their texts, and how a client and a scope make the
// `client` argument of every command.

import type { ClientId, ClientTarget } from "./commands";
import { platformWords } from "./platformWords";

export const CLIENTS: readonly { id: ClientId; label: string }[] = [
  { id: "claude-desktop", label: "Claude Desktop" },
  { id: "claude-code", label: "Claude Code" },
  { id: "cursor", label: "Cursor" },
  { id: "vscode", label: "VS Code · Copilot" },
  { id: "gemini", label: "Gemini CLI" },
];

export function clientLabel(id: string): string {
  return CLIENTS.find((client) => client.id === id)?.label ?? id;
}

export const PRO_PREVIEW: readonly string[] = [
  "Codex (OpenAI)",
  "Windsurf",
  "Antigravity",
  "Copilot CLI",
  "Zed",
  "Cline",
  "Roo Code",
  "Kiro",
  "Amp",
  "OpenCode",
  "Continue",
];

export const APPLY_HINTS: Readonly<Record<Exclude<ClientId, "claude-desktop">, string>> = {
  "claude-code":
    "Start a new Claude Code session and it's there. In a session that's already open, type /mcp to reconnect.",
  cursor:
    "Cursor reloads its MCP servers when the file changes. If one doesn't appear, open Cursor Settings → MCP and check it's switched on.",
  vscode:
    "VS Code picks up the change. Start the server from the tools menu in Chat, or run “MCP: List Servers” from the Command Palette.",
  gemini: "Gemini CLI loads MCP servers when it starts. Start a new gemini session, then run /mcp to see it.",
};

export function applyHint(client: ClientId): string {
  return client === "claude-desktop" ? "" : APPLY_HINTS[client];
}

/** `user`, `local:<path>` (Claude Code only) or `project:<path>`. */
export type Scope = string;

export const USER_SCOPE: Scope = "user";

/** The client id alone for the user scope, otherwise the id, a colon and the scope. */
export function targetFor(client: ClientId, scope: Scope): ClientTarget {
  return scope === USER_SCOPE ? client : `${client}:${scope}`;
}

/** The part of a scope before its first colon: `user`, `local` or `project`. */
export function scopeKind(scope: Scope): string {
  const colon = scope.indexOf(":");
  return colon < 0 ? scope : scope.slice(0, colon);
}

export const CODE_SCOPE_NOTES: Readonly<Record<string, string>> = {
  user: "Available in every project, only for you. Saved in ~/.claude.json.",
  local: "Only in this project, only for you. Saved in ~/.claude.json.",
  project:
    "Saved in the project's .mcp.json, so everyone who opens the project gets it (commit it to git). Don't put passwords here: use ${VAR} placeholders. Turning a server off only affects you.",
};

export type ProjectClientId = "cursor" | "vscode" | "gemini";

export function isProjectClient(client: ClientId): client is ProjectClientId {
  return client === "cursor" || client === "vscode" || client === "gemini";
}

export const PROJECT_SCOPE_NOTES: Readonly<Record<ProjectClientId, { user: string; project: string }>> = {
  cursor: {
    user: "Available in all your Cursor projects. Saved in ~/.cursor/mcp.json.",
    project:
      "Saved in the project's .cursor/mcp.json, so everyone who opens the project gets it (commit it to git). Don't put passwords here: use ${env:NAME}.",
  },
  gemini: {
    user: "Available in every Gemini CLI session. Saved in ~/.gemini/settings.json.",
    project:
      "Saved in the project's .gemini/settings.json, shared with everyone who opens it. Turning a server off uses Gemini's own “excluded” list.",
  },
  vscode: {
    user: "Available in all your VS Code workspaces. Saved in your VS Code profile's mcp.json.",
    project:
      "Saved in the project's .vscode/mcp.json, shared with everyone who opens it. Don't put passwords here: VS Code can ask for them with ${input:…} prompts.",
  },
};

const PROJECT_FILES: Readonly<Record<ProjectClientId, string>> = {
  cursor: ".cursor/mcp.json",
  vscode: ".vscode/mcp.json",
  gemini: ".gemini/settings.json",
};

/** The texts of the consent page for one client. */
export interface GateTexts {
  heading: string;
  intro: string;
  /** Follows the settings file's path. */
  pathSuffix: string;
  checks: string[];
  never: string;
}

export function gateTexts(client: ClientId): GateTexts {
  const label = clientLabel(client);
  let intro: string;
  let pathSuffix = "";
  if (client === "claude-code") {
    intro =
      "Vantro manages Claude Code's MCP servers for you, so you never have to run “claude mcp add” or edit JSON. It needs your permission to read and change:";
    pathSuffix = " and the .mcp.json file of a project, when you choose “shared with team”";
  } else if (client === "claude-desktop") {
    intro =
      "Vantro manages Claude's MCP servers for you, so you never have to open Settings → Developer or edit a JSON file. It needs your permission to read and change Claude's settings file:";
  } else {
    intro = `Vantro manages ${label}'s MCP servers for you, so you never have to edit mcp.json by hand. It needs your permission to read and change:`;
    pathSuffix = ` and the ${PROJECT_FILES[client]} file of a project folder you choose`;
  }
  const onlyMcp =
    client === "claude-code"
      ? "Changes only MCP server settings. Claude Code's other data in that file (history, trusted folders…) is kept exactly as it is."
      : "Changes only the MCP servers section. Your other Claude settings are kept as they are.";
  return {
    heading: `Allow access to ${label}?`,
    intro,
    pathSuffix,
    checks: [
      onlyMcp,
      "Makes a backup before every change, so you can undo anything from Backups.",
      "Asks you to review and allow each new server before it's added.",
      `When you copy an MCP setup (e.g. "Copy configuration" in Elementor), offers to add it. The clipboard is read only on ${platformWords().thisComputer}.`,
    ],
    never: `Never uploads your settings, passwords or keys. Everything stays on ${platformWords().thisComputer}.`,
  };
}
