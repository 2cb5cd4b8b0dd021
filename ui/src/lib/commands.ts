// The one way the page reaches the native side: a named command with a JSON
// argument object, answered with a JSON value or rejected with an error text.
// Two transports carry it: the window's script message handler, and the
// loopback HTTP bridge of `vantro serve` for browsers.

import type { NeededInput } from "./credentials";

export type ClientId =
  | "claude-desktop"
  | "claude-code"
  | "cursor"
  | "vscode"
  | "gemini"
  | "codex"
  | "windsurf"
  | "antigravity"
  | "copilot-cli"
  | "zed"
  | "cline"
  | "roo-code"
  | "kiro"
  | "amp"
  | "opencode"
  | "continue";

/** A client id, or a client id followed by `:local:` / `:project:` and an absolute path. */
export type ClientTarget = string;

/** A server entry in any client's dialect; keys other than the known ones are carried along. */
export type ServerEntry = Record<string, unknown>;

/** "pending": listed in a project's shared file but not yet approved or rejected in Claude Code. */
export type ServerState = "on" | "off" | "pending";

export interface ServerRow {
  name: string;
  /** True only when the server is on. */
  enabled: boolean;
  /** Older native sides leave it out; `enabled` then tells on from off. */
  state?: ServerState;
  /** As stored, in the client's own dialect. */
  entry: ServerEntry;
  /** The entry in the page's generic form, for clients whose dialect differs from it. */
  generic?: ServerEntry;
}

export interface ImportOutcome {
  name: string;
  ok: boolean;
  error: string | null;
}

export interface BackupInfo {
  file_name: string;
  size: number;
  modified_ms: number;
}

export interface ClientStatus {
  config_path: string;
  config_exists: boolean;
  claude_running: boolean;
  is_override: boolean;
  access_granted: boolean;
}

export interface NamedInput {
  name: string;
  required: boolean;
}

export interface ToolDetail {
  name: string;
  description: string | null;
  inputs: NamedInput[];
}

export interface ResourceDetail {
  name: string;
  uri: string;
  description: string | null;
}

export interface ResourceTemplateDetail {
  name: string;
  uri_template: string;
  description: string | null;
}

export interface PromptDetail {
  name: string;
  description: string | null;
  arguments: NamedInput[];
}

/** Milliseconds each step took; null for a step that did not happen. */
export interface ProbeTimings {
  start_ms: number | null;
  initialize_ms: number | null;
  tools_ms: number | null;
  resources_ms: number | null;
  resource_templates_ms: number | null;
  prompts_ms: number | null;
}

export interface ProbeResult {
  ok: boolean;
  server_name: string | null;
  server_version: string | null;
  tools: string[];
  error: string | null;
  stderr: string;
  elapsed_ms: number;
  /** The details below are left out by older native sides. */
  protocol_version?: string | null;
  capabilities?: Record<string, unknown> | null;
  instructions?: string | null;
  tool_details?: ToolDetail[];
  resources?: ResourceDetail[];
  resource_templates?: ResourceTemplateDetail[];
  prompts?: PromptDetail[];
  /** What went wrong after the handshake: a listing refused, unanswered or cut short. */
  notes?: string[];
  timings?: ProbeTimings;
}

export type ConnectionState = "waiting" | "starting" | "connected" | "failed";

export interface ConnectionReport {
  name: string;
  state: ConnectionState;
  detail: string | null;
}

/**
 * A restart of Claude Desktop: the time it was opened, from which its logs
 * count, and whether the settings file had to be saved again because Claude
 * wrote back an older copy as it quit (or why that could not be checked).
 */
export interface RestartOutcome {
  sinceMs: number;
  rewritten: boolean;
  settingsProblem: string | null;
}

export interface ProjectRow {
  path: string;
  name: string;
  count: number;
  exists: boolean;
}

export interface CodeProjectRow {
  path: string;
  name: string;
  local_count: number;
  shared_count: number;
  exists: boolean;
}

export interface CodeScopes {
  user_count: number;
  projects: CodeProjectRow[];
}

/** What a pasted text holds: servers by name (with VS Code's input prompts), one bare entry, or why neither. */
export type ParseOutcome =
  | { error: string }
  | { servers: Record<string, unknown>; inputs?: unknown[] }
  | { single: ServerEntry };

/** Where an entry is converted: into the client's stored dialect, or from it into the generic form. */
export type AdaptDirection = "to_client" | "from_client";

/** One input of a review item as the native side judges its current value. */
export interface InputCheck {
  id: string;
  filled: boolean;
  /** The field offers "Use this value". */
  canUseAsTyped: boolean;
  acceptedAsTyped: boolean;
}

/** An entry with the review's inputs written in: as tested (generic) and as it would be saved. */
export interface AppliedInputs {
  applied: ServerEntry;
  written: ServerEntry;
  checks: InputCheck[];
}

type NoArgs = Record<string, never>;

/** One scope of an allowed client in the overview: the rows its own list shows (each with `generic`), or why it could not be read. */
export interface OverviewScope {
  target: ClientTarget;
  scope: "user" | "local" | "project";
  project: string | null;
  rows?: ServerRow[];
  error?: string;
  /** VS Code's input prompts in this file, which its entries refer to as ${input:id}. */
  inputs?: unknown[];
}

/** A client in the overview; a client without consent has no scopes and was not read. */
export interface OverviewClient {
  client: ClientId;
  access: boolean;
  scopes?: OverviewScope[];
}

export interface Overview {
  clients: OverviewClient[];
}

/** A client and whether its user settings file is on this computer. */
export interface KnownClient {
  id: ClientId;
  config_exists: boolean;
}

/** Every command the native side answers: its argument object and its result. */
export interface Commands {
  known_clients: { args: NoArgs; result: KnownClient[] };
  client_status: { args: { client: ClientTarget }; result: ClientStatus };
  set_access: { args: { client: ClientTarget; allowed: boolean }; result: null };
  list_servers: { args: { client: ClientTarget }; result: ServerRow[] };
  set_enabled: { args: { client: ClientTarget; name: string; enabled: boolean }; result: null };
  save_server: {
    args: { client: ClientTarget; originalName: string | null; name: string; entry: unknown };
    result: null;
  };
  import_servers: { args: { client: ClientTarget; servers: Record<string, unknown> }; result: ImportOutcome[] };
  delete_server: { args: { client: ClientTarget; name: string }; result: null };
  list_backups: { args: { client: ClientTarget }; result: BackupInfo[] };
  restore_backup: { args: { client: ClientTarget; fileName: string }; result: null };
  test_server: { args: { entry: unknown; run?: string }; result: ProbeResult };
  stop_tests: { args: { run: string }; result: null };
  read_server_log: { args: { name: string }; result: string };
  restart_claude: { args: NoArgs; result: RestartOutcome };
  claude_connection_status: { args: { names: string[]; sinceMs: number }; result: ConnectionReport[] };
  reveal_config: { args: { client: ClientTarget }; result: null };
  reveal_backups: { args: { client: ClientTarget }; result: null };
  app_projects: { args: { appId: ClientId }; result: ProjectRow[] };
  add_project: { args: { appId: ClientId }; result: string | null };
  forget_project: { args: { appId: ClientId; path: string }; result: null };
  claude_code_scopes: { args: NoArgs; result: CodeScopes };
  add_vscode_inputs: { args: { client: ClientTarget; inputs: unknown[] }; result: number };
  app_platform: { args: NoArgs; result: { os: string; cores?: number } };
  adapt_entry: { args: { client: ClientId; entry: ServerEntry; direction: AdaptDirection }; result: ServerEntry };
  parse_pasted: { args: { text: string }; result: ParseOutcome };
  find_credentials: { args: { entry: ServerEntry; shared: boolean }; result: NeededInput[] };
  secret_key_words: { args: NoArgs; result: string[] };
  apply_credentials: {
    args: { client: ClientId; entry: ServerEntry; inputs: readonly NeededInput[] };
    result: AppliedInputs;
  };
  servers_overview: { args: NoArgs; result: Overview };
}

export type CommandName = keyof Commands;
export type CommandArgs<N extends CommandName> = Commands[N]["args"];
export type CommandResult<N extends CommandName> = Commands[N]["result"];

interface ReplyHandler {
  postMessage(message: unknown): Promise<unknown>;
}

interface WebkitHost {
  webkit?: { messageHandlers?: { vantro?: ReplyHandler; vantroClipboard?: ReplyHandler } };
}

export const TOKEN_STORAGE_KEY = "vantro-token";

export type Transport =
  | { kind: "window"; handler: ReplyHandler; clipboard: ReplyHandler | undefined }
  | { kind: "http"; token: string }
  | { kind: "none" };

/**
 * Finds the bridge this page can use. The window's handler wins; otherwise a
 * token from the address (kept in session storage so reloads still work)
 * selects the loopback HTTP bridge.
 */
export function detectTransport(host: Window = window): Transport {
  const handlers = (host as unknown as WebkitHost).webkit?.messageHandlers;
  if (handlers?.vantro) {
    return { kind: "window", handler: handlers.vantro, clipboard: handlers.vantroClipboard };
  }
  let token: string | null = null;
  try {
    token = new URLSearchParams(host.location.search).get("token");
    if (token) host.sessionStorage.setItem(TOKEN_STORAGE_KEY, token);
    else token = host.sessionStorage.getItem(TOKEN_STORAGE_KEY);
  } catch {
    // Storage can be unavailable (private modes, sandboxed frames); the query still works.
  }
  return token ? { kind: "http", token } : { kind: "none" };
}

let transport: Transport | undefined;

function currentTransport(): Transport {
  transport ??= detectTransport();
  return transport;
}

/** Whether a native bridge is present; without one the page shows a notice instead. */
export function hasBridge(): boolean {
  return currentTransport().kind !== "none";
}

/** Replaces the detected transport (tests). */
export function setTransport(next: Transport | undefined): void {
  transport = next;
}

interface HttpReply {
  ok: boolean;
  value?: unknown;
  error?: string;
}

// Sent even when the tab is closing, so that a run's servers stop with it.
const OUTLIVES_THE_PAGE: ReadonlySet<string> = new Set(["stop_tests"]);

async function callOverHttp(token: string, name: string, args: object): Promise<unknown> {
  const response = await fetch(`/api/call/${encodeURIComponent(name)}`, {
    method: "POST",
    headers: { "Content-Type": "application/json", "X-Vantro-Token": token },
    body: JSON.stringify(args),
    keepalive: OUTLIVES_THE_PAGE.has(name),
  });
  if (!response.ok) {
    const body = (await response.text()).trim();
    throw new Error(body || `The Vantro server refused the request (HTTP ${response.status}).`);
  }
  const reply = (await response.json()) as HttpReply;
  if (!reply.ok) throw reply.error ?? "The command failed without a message.";
  return reply.value ?? null;
}

// Commands sent by the loader while the interface's own code still loads,
// keyed by name and arguments; the first identical call takes the answer.
const sentEarly = new Map<string, Promise<unknown>>();

function earlyKey(name: string, args: object): string {
  return `${name} ${JSON.stringify(args)}`;
}

/** Sends a command ahead of the interface; its first identical `invokeCommand` receives this answer. */
export function sendEarly<N extends CommandName>(name: N, args: CommandArgs<N>): Promise<CommandResult<N>> {
  const answer = invokeCommand(name, args);
  // Nobody may ever take it (the page changed its mind): that is not an unhandled failure.
  answer.catch(() => undefined);
  sentEarly.set(earlyKey(name, args), answer);
  return answer;
}

export function invokeCommand<N extends CommandName>(name: N, args: CommandArgs<N>): Promise<CommandResult<N>> {
  if (sentEarly.size > 0) {
    const key = earlyKey(name, args);
    const answer = sentEarly.get(key);
    if (answer) {
      sentEarly.delete(key);
      return answer as Promise<CommandResult<N>>;
    }
  }
  const bridge = currentTransport();
  switch (bridge.kind) {
    case "window":
      return bridge.handler.postMessage({ name, args }) as Promise<CommandResult<N>>;
    case "http":
      return callOverHttp(bridge.token, name, args) as Promise<CommandResult<N>>;
    case "none":
      return Promise.reject(new Error("Vantro's native side is not available in this page."));
  }
}

/** Display text of a rejection: a text as it is, an error's message, anything else as JSON. */
export function errorText(reason: unknown): string {
  if (typeof reason === "string") return reason;
  if (reason instanceof Error) return reason.message;
  if (reason !== null && typeof reason === "object" && typeof (reason as { message?: unknown }).message === "string") {
    return (reason as { message: string }).message;
  }
  try {
    return JSON.stringify(reason) ?? String(reason);
  } catch {
    return String(reason);
  }
}

/** The clipboard's text, or null when it holds none. Rejects when the facility fails. */
export async function readClipboardText(): Promise<string | null> {
  const bridge = currentTransport();
  let text: unknown = null;
  if (bridge.kind === "window") {
    if (!bridge.clipboard) throw new Error("The clipboard is not available.");
    text = await bridge.clipboard.postMessage(null);
  } else {
    text = await navigator.clipboard.readText();
  }
  return typeof text === "string" && text !== "" ? text : null;
}

/** One method per command, with the argument keys the native side expects. */
export const api = {
  knownClients: () => invokeCommand("known_clients", {}),
  status: (client: ClientTarget) => invokeCommand("client_status", { client }),
  setAccess: (client: ClientTarget, allowed: boolean) => invokeCommand("set_access", { client, allowed }),
  list: (client: ClientTarget) => invokeCommand("list_servers", { client }),
  setEnabled: (client: ClientTarget, name: string, enabled: boolean) =>
    invokeCommand("set_enabled", { client, name, enabled }),
  save: (client: ClientTarget, originalName: string | null, name: string, entry: unknown) =>
    invokeCommand("save_server", { client, originalName, name, entry }),
  import: (client: ClientTarget, servers: Record<string, unknown>) =>
    invokeCommand("import_servers", { client, servers }),
  remove: (client: ClientTarget, name: string) => invokeCommand("delete_server", { client, name }),
  backups: (client: ClientTarget) => invokeCommand("list_backups", { client }),
  restore: (client: ClientTarget, fileName: string) => invokeCommand("restore_backup", { client, fileName }),
  test: (entry: unknown) => invokeCommand("test_server", { entry }),
  /** A test that belongs to a run, which `stopTests` ends as a whole. */
  testInRun: (entry: unknown, run: string) => invokeCommand("test_server", { entry, run }),
  stopTests: (run: string) => invokeCommand("stop_tests", { run }),
  log: (name: string) => invokeCommand("read_server_log", { name }),
  restartClaude: () => invokeCommand("restart_claude", {}),
  connectionStatus: (names: string[], sinceMs: number) =>
    invokeCommand("claude_connection_status", { names, sinceMs }),
  codeScopes: () => invokeCommand("claude_code_scopes", {}),
  appProjects: (appId: ClientId) => invokeCommand("app_projects", { appId }),
  addProject: (appId: ClientId) => invokeCommand("add_project", { appId }),
  forgetProject: (appId: ClientId, path: string) => invokeCommand("forget_project", { appId, path }),
  addVscodeInputs: (client: ClientTarget, inputs: unknown[]) => invokeCommand("add_vscode_inputs", { client, inputs }),
  revealConfig: (client: ClientTarget) => invokeCommand("reveal_config", { client }),
  revealBackups: (client: ClientTarget) => invokeCommand("reveal_backups", { client }),
  adaptEntry: (client: ClientId, entry: ServerEntry, direction: AdaptDirection) =>
    invokeCommand("adapt_entry", { client, entry, direction }),
  /** The entry as the dialog edits and the test runs it. */
  genericEntry: (client: ClientId, entry: ServerEntry) =>
    invokeCommand("adapt_entry", { client, entry, direction: "from_client" }),
  parsePasted: (text: string) => invokeCommand("parse_pasted", { text }),
  findCredentials: (entry: ServerEntry, shared: boolean) => invokeCommand("find_credentials", { entry, shared }),
  applyCredentials: (client: ClientId, entry: ServerEntry, inputs: readonly NeededInput[]) =>
    invokeCommand("apply_credentials", { client, entry, inputs }),
  overview: () => invokeCommand("servers_overview", {}),
};
