// The overview of every client as plain data: its columns (one per allowed
// client and scope, one per client that asks for access), its rows (one per
// server name), and whether the entries of one name differ between clients.
// Entries are compared in the neutral form the native side sends with every
// row, so dialects alone (Gemini's httpUrl, VS Code's type, Claude Desktop's
// bridge for remote servers) never count as a difference.

import { USER_SCOPE, clientLabel } from "./clients";
import type { ClientId, ClientTarget, Overview, OverviewScope, ServerEntry, ServerRow, ServerState } from "./commands";
import { lastPathSegment } from "./scopes";
import { MASK, matchesSearch, rowState, shownEntry, summarizeEntry } from "./servers";
import { isSecretKey } from "./secrets";

export interface ScopeColumn {
  kind: "scope";
  client: ClientId;
  target: ClientTarget;
  /** The scope as the client's page picks it: `user`, `local:<path>` or `project:<path>`. */
  scope: string;
  title: string;
  subtitle: string;
  /** Why the scope could not be read, if it could not. */
  error: string | null;
}

export interface ConsentColumn {
  kind: "consent";
  client: ClientId;
  title: string;
}

export type OverviewColumn = ScopeColumn | ConsentColumn;

export interface OverviewCell {
  column: ScopeColumn;
  row: ServerRow;
  state: ServerState;
  /** How this entry differs from the one most clients hold; empty when it does not. */
  differences: string[];
}

export interface OverviewRow {
  name: string;
  /** By target; a target without the server has no cell. */
  cells: ReadonlyMap<ClientTarget, OverviewCell>;
  differs: boolean;
}

function scopeOf(scope: OverviewScope): string {
  return scope.scope === "user" || scope.project === null ? USER_SCOPE : `${scope.scope}:${scope.project}`;
}

function subtitleOf(client: ClientId, scope: OverviewScope): string {
  if (scope.scope === "user" || scope.project === null) return client === "claude-desktop" ? "" : "all projects";
  const project = lastPathSegment(scope.project);
  if (scope.scope === "local") return `${project}, just me`;
  return client === "claude-code" ? `${project}, shared` : `${project} project`;
}

function scopeColumn(client: Overview["clients"][number], scope: OverviewScope): ScopeColumn {
  return {
    kind: "scope",
    client: client.client,
    target: scope.target,
    scope: scopeOf(scope),
    title: clientLabel(client.client),
    subtitle: subtitleOf(client.client, scope),
    error: scope.error ?? null,
  };
}

/**
 * The columns: every user scope of an allowed client, each project scope that
 * holds a server or could not be read, and a column per client without access.
 */
export function overviewColumns(overview: Overview): OverviewColumn[] {
  const columns: OverviewColumn[] = [];
  for (const client of overview.clients) {
    if (!client.access) {
      columns.push({ kind: "consent", client: client.client, title: clientLabel(client.client) });
      continue;
    }
    for (const scope of client.scopes ?? []) {
      const shown = scope.scope === "user" || (scope.rows?.length ?? 0) > 0 || scope.error !== undefined;
      if (!shown) continue;
      columns.push(scopeColumn(client, scope));
    }
  }
  return columns;
}

/** Every allowed client's scopes that can receive a copy, shown in the overview or not. */
export function copyTargets(overview: Overview): ScopeColumn[] {
  const targets: ScopeColumn[] = [];
  for (const client of overview.clients) {
    if (!client.access) continue;
    for (const scope of client.scopes ?? []) {
      targets.push(scopeColumn(client, scope));
    }
  }
  return targets;
}

/** The names of the servers at each target, as its own list shows them. */
export function namesByTarget(overview: Overview): Map<ClientTarget, string[]> {
  const names = new Map<ClientTarget, string[]>();
  for (const client of overview.clients)
    for (const scope of client.scopes ?? []) names.set(scope.target, (scope.rows ?? []).map((row) => row.name));
  return names;
}

/** The row of `name` at `target`, if it is there. */
export function rowAt(overview: Overview, target: ClientTarget, name: string): ServerRow | null {
  for (const client of overview.clients)
    for (const scope of client.scopes ?? []) if (scope.target === target) return scope.rows?.find((row) => row.name === name) ?? null;
  return null;
}

// ---- comparing entries ----

export interface NeutralEntry {
  remote: boolean;
  command: string;
  args: string[];
  env: Record<string, string>;
  url: string;
  transport: string;
  headers: Record<string, string>;
}

function text(value: unknown): string {
  if (typeof value === "string") return value;
  if (typeof value === "number" || typeof value === "boolean") return String(value);
  return "";
}

function texts(value: unknown): string[] {
  return Array.isArray(value) ? value.map((item) => (typeof item === "string" ? item : JSON.stringify(item))) : [];
}

function textMap(value: unknown): Record<string, string> {
  if (value === null || typeof value !== "object" || Array.isArray(value)) return {};
  const out: Record<string, string> = {};
  for (const [key, item] of Object.entries(value)) out[key] = text(item);
  return out;
}

const BRIDGE = "mcp-remote";

/** An entry in the terms the comparison uses; Claude Desktop's bridge to a remote server reads as that server. */
export function neutralEntry(entry: ServerEntry): NeutralEntry {
  const command = text(entry.command);
  const args = texts(entry.args);
  const env = textMap(entry.env);
  const bridge = args.indexOf(BRIDGE);
  if (command !== "" && bridge >= 0 && bridge + 1 < args.length && /(^|[/\\])npx(\.cmd)?$/.test(command)) {
    const headers: Record<string, string> = {};
    const rest = args.slice(bridge + 2);
    for (let i = 0; i < rest.length; i += 1) {
      const option = rest[i];
      const value = rest[i + 1];
      if (option !== "--header" || value === undefined) continue;
      const colon = value.indexOf(":");
      if (colon > 0) headers[value.slice(0, colon).trim()] = value.slice(colon + 1).trim();
      i += 1;
    }
    return { remote: true, command: "", args: [], env, url: args[bridge + 1] ?? "", transport: "http", headers };
  }
  const url = text(entry.url) || text(entry.httpUrl);
  if (command === "" && url !== "") {
    const type = text(entry.type);
    const transport = type === "sse" || type === "ws" ? type : "http";
    return { remote: true, command: "", args: [], env, url, transport, headers: textMap(entry.headers) };
  }
  return { remote: false, command, args, env, url: "", transport: "", headers: {} };
}

/**
 * The entry a copy starts from: Claude Desktop's bridge to a remote server,
 * when it carries nothing but the URL and headers, becomes that remote server
 * again, so other clients receive their own remote form instead of a command.
 * A local server loses the "stdio" type that only some dialects write.
 */
export function copyableEntry(entry: ServerEntry): ServerEntry {
  // "stdio" only marks a local server in Cursor's and VS Code's dialect; the target adds its own marker.
  if (entry.type === "stdio" && text(entry.command) !== "") {
    const { type: _marker, ...local } = entry;
    return local;
  }
  const args = texts(entry.args);
  const start = args[0] === "-y" ? 1 : 0;
  if (args[start] !== BRIDGE || !/(^|[/\\])npx(\.cmd)?$/.test(text(entry.command))) return entry;
  const rest = args.slice(start + 2);
  if (rest.length % 2 !== 0 || !rest.every((arg, i) => (i % 2 === 0 ? arg === "--header" : arg.indexOf(":") > 0))) return entry;
  const neutral = neutralEntry(entry);
  if (neutral.url === "" || Object.keys(entry).some((key) => !["command", "args", "env"].includes(key))) return entry;
  const remote: ServerEntry = { url: neutral.url, type: "http" };
  if (Object.keys(neutral.headers).length > 0) remote.headers = neutral.headers;
  if (entry.env !== undefined) remote.env = entry.env;
  return remote;
}

function shownValue(name: string, value: string): string {
  return isSecretKey(name) ? MASK : value;
}

function compareMaps(label: string, a: Record<string, string>, b: Record<string, string>): string[] {
  const out: string[] = [];
  const onlyA = Object.keys(a).filter((key) => !Object.hasOwn(b, key));
  const onlyB = Object.keys(b).filter((key) => !Object.hasOwn(a, key));
  if (onlyB.length > 0) out.push(`${label} only here: ${onlyB.join(", ")}`);
  if (onlyA.length > 0) out.push(`${label} missing here: ${onlyA.join(", ")}`);
  for (const key of Object.keys(a)) {
    if (!Object.hasOwn(b, key) || a[key] === b[key]) continue;
    out.push(
      isSecretKey(key)
        ? `${label} ${key}: another value (${MASK})`
        : `${label} ${key}: ${shownValue(key, b[key] ?? "")} instead of ${shownValue(key, a[key] ?? "")}`,
    );
  }
  return out;
}

function shownArgs(args: readonly string[]): string {
  return args.length === 0 ? "none" : summarizeEntry({ args: [...args] });
}

/**
 * How `other` differs from `reference`, in short lines: command, arguments,
 * environment names and values, URL, transport, header names and values.
 * Secret values are never shown.
 */
export function entryDifferences(reference: ServerEntry, other: ServerEntry): string[] {
  const a = neutralEntry(reference);
  const b = neutralEntry(other);
  const out: string[] = [];
  if (a.remote !== b.remote) {
    out.push(b.remote ? `Remote server here: ${summarizeEntry(other)}` : `Runs a command here: ${summarizeEntry(other)}`);
    return out;
  }
  if (a.command !== b.command) out.push(`Command: ${b.command || "none"} instead of ${a.command || "none"}`);
  if (a.args.join("\u0000") !== b.args.join("\u0000")) out.push(`Arguments: ${shownArgs(b.args)} instead of ${shownArgs(a.args)}`);
  if (a.url !== b.url) out.push(`URL: ${b.url || "none"} instead of ${a.url || "none"}`);
  if (a.transport !== b.transport) out.push(`Transport: ${b.transport} instead of ${a.transport}`);
  out.push(...compareMaps("Environment", a.env, b.env));
  out.push(...compareMaps("Header", a.headers, b.headers));
  return out;
}

function sameEntry(a: NeutralEntry, b: NeutralEntry): boolean {
  return JSON.stringify(a) === JSON.stringify(b);
}

function sortedKeys(map: Record<string, string>): Record<string, string> {
  return Object.fromEntries(Object.entries(map).sort(([x], [y]) => (x < y ? -1 : x > y ? 1 : 0)));
}

function comparable(entry: ServerEntry): NeutralEntry {
  const neutral = neutralEntry(entry);
  return { ...neutral, env: sortedKeys(neutral.env), headers: sortedKeys(neutral.headers) };
}

/**
 * The entry most of the cells hold (the first such in column order on a tie),
 * against which the others are described.
 */
export function referenceIndex(entries: readonly ServerEntry[]): number {
  const forms = entries.map(comparable);
  let best = 0;
  let bestCount = 0;
  forms.forEach((form, index) => {
    const count = forms.filter((other) => sameEntry(form, other)).length;
    if (count > bestCount) {
      best = index;
      bestCount = count;
    }
  });
  return best;
}

/** One row per server name, in name order, with its cells and their differences; `search` filters as the server list does. */
export function overviewRows(overview: Overview, columns: readonly OverviewColumn[], search = ""): OverviewRow[] {
  const byName = new Map<string, OverviewCell[]>();
  const scopes = new Map<ClientTarget, OverviewScope>();
  for (const client of overview.clients) for (const scope of client.scopes ?? []) scopes.set(scope.target, scope);
  for (const column of columns) {
    if (column.kind !== "scope") continue;
    for (const row of scopes.get(column.target)?.rows ?? []) {
      const cells = byName.get(row.name) ?? [];
      cells.push({ column, row, state: rowState(row), differences: [] });
      byName.set(row.name, cells);
    }
  }
  const rows: OverviewRow[] = [];
  for (const [name, cells] of byName) {
    if (search.trim() !== "" && !cells.some((cell) => matchesSearch(cell.row, search))) continue;
    const entries = cells.map((cell) => shownEntry(cell.row));
    const reference = entries[referenceIndex(entries)] ?? {};
    let differs = false;
    const compared = cells.map((cell, index) => {
      const differences = entryDifferences(reference, entries[index] ?? {});
      if (differences.length > 0) differs = true;
      return { ...cell, differences };
    });
    rows.push({ name, cells: new Map(compared.map((cell) => [cell.column.target, cell])), differs });
  }
  return rows.sort((a, b) => {
    const x = a.name.toLowerCase();
    const y = b.name.toLowerCase();
    return x < y ? -1 : x > y ? 1 : 0;
  });
}

export const STATE_TEXTS: Readonly<Record<ServerState, string>> = { on: "on", off: "off", pending: "waiting" };

/** The cell's title: its state in words and what differs. */
export function cellTitle(cell: OverviewCell): string {
  const state =
    cell.state === "pending" ? "Waiting for approval in Claude Code" : cell.state === "on" ? "Switched on" : "Switched off";
  const where = cell.column.subtitle === "" ? cell.column.title : `${cell.column.title} · ${cell.column.subtitle}`;
  const lines = [`${where}: ${state}`, summarizeEntry(shownEntry(cell.row))];
  if (cell.differences.length > 0) lines.push("Differs:", ...cell.differences.map((line) => `• ${line}`));
  return lines.join("\n");
}

/** A name not taken at the target, for keeping both entries: name-2, name-3, … */
export function freeName(name: string, taken: readonly string[]): string {
  const lower = new Set(taken.map((item) => item.toLowerCase()));
  for (let n = 2; ; n += 1) {
    const candidate = `${name}-${n}`;
    if (!lower.has(candidate.toLowerCase())) return candidate;
  }
}

/** The name at the target that a copy named `name` would meet: the same name, or for Gemini CLI the same name in another case. */
export function clashingName(client: ClientId, name: string, taken: readonly string[]): string | null {
  if (taken.includes(name)) return name;
  if (client !== "gemini") return null;
  const lower = name.trim().toLowerCase();
  return taken.find((item) => item.trim().toLowerCase() === lower) ?? null;
}
