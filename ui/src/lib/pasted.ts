// Reads MCP server definitions the way READMEs hand them out: a whole settings
// file, a `servers` block, one named server, a bare entry, or a `claude mcp add`
// command line. Pure functions of the text; every failure is a message for the
// user, never an exception.

import type { ServerEntry } from "./commands";

export type ParseOutcome =
  | { error: string }
  | { servers: Record<string, unknown>; inputs?: unknown[] }
  | { single: ServerEntry };

const CLAUDE_MCP_ADD = /^\s*claude\s+mcp\s+add/;

export function isPlainObject(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

/** A JSON object with a `command` or a `url` key, whatever their values. */
export function isServerEntry(value: unknown): value is ServerEntry {
  return isPlainObject(value) && (Object.hasOwn(value, "command") || Object.hasOwn(value, "url"));
}

/**
 * Sets a key as an own property. Keys come from pasted text, so a key such as
 * "__proto__" must become a plain entry rather than change the object's prototype.
 */
export function setOwn(target: Record<string, unknown>, key: string, value: unknown): void {
  Object.defineProperty(target, key, { value, enumerable: true, writable: true, configurable: true });
}

function parseJson(text: string): { value: unknown } | { message: string } {
  try {
    return { value: JSON.parse(text) as unknown };
  } catch (reason) {
    return { message: reason instanceof Error ? reason.message : String(reason) };
  }
}

/** Servers keyed by name; a list of servers is keyed by position, as JSON.parse would key it. */
function asServerMap(value: object): Record<string, unknown> {
  if (!Array.isArray(value)) return value as Record<string, unknown>;
  const map: Record<string, unknown> = {};
  value.forEach((item, index) => setOwn(map, String(index), item));
  return map;
}

/** Drops commas that stand right before a closing brace or bracket, as READMEs often leave them. */
export function repairTrailingCommas(text: string): string {
  return text.trim().replace(/,(\s*[}\]])/g, "$1");
}

export function parsePastedConfig(text: string): ParseOutcome {
  if (CLAUDE_MCP_ADD.test(text)) return parseClaudeMcpAdd(text);

  const first = parseJson(text);
  let parsed: unknown;
  if ("value" in first) {
    parsed = first.value;
  } else {
    const repaired = parseJson(repairTrailingCommas(text));
    if (!("value" in repaired)) return { error: `Not valid JSON: ${first.message}` };
    parsed = repaired.value;
  }

  if (!isPlainObject(parsed)) return { error: "Expected a JSON object." };

  for (const key of ["mcpServers", "servers"]) {
    const block = Object.hasOwn(parsed, key) ? parsed[key] : undefined;
    if (typeof block === "object" && block !== null) {
      const inputs = parsed["inputs"];
      return Array.isArray(inputs) ? { servers: asServerMap(block), inputs } : { servers: asServerMap(block) };
    }
  }

  if (isServerEntry(parsed)) return { single: parsed };

  const values = Object.values(parsed);
  if (values.length > 0 && values.every(isServerEntry)) return { servers: parsed };

  return { error: 'Couldn\'t find a server in this JSON. It needs a "command" or a "url".' };
}

/**
 * Splits a command line into words the way a POSIX shell would for the simple
 * cases READMEs use: quotes, backslash escapes and continued lines. An unclosed
 * quote runs to the end of the text.
 */
export function splitShellWords(text: string): string[] {
  const source = text.replace(/\\\r?\n/g, " ");
  const words: string[] = [];
  let word = "";
  let started = false;
  let quote: '"' | "'" | null = null;

  for (let i = 0; i < source.length; i++) {
    const c = source.charAt(i);
    if (quote !== null) {
      if (c === quote) {
        quote = null;
      } else if (quote === '"' && c === "\\" && i + 1 < source.length && '"\\$`'.includes(source.charAt(i + 1))) {
        word += source.charAt(++i);
      } else {
        word += c;
      }
    } else if (c === '"' || c === "'") {
      quote = c;
      started = true;
    } else if (c === "\\" && i + 1 < source.length) {
      word += source.charAt(++i);
      started = true;
    } else if (/\s/.test(c)) {
      if (started || word !== "") words.push(word);
      word = "";
      started = false;
    } else {
      word += c;
      started = true;
    }
  }
  if (started || word !== "") words.push(word);
  return words;
}

/** Options that take a value, either as `--name=value` or as the next word. */
function takesValue(word: string, short: string, long: string): boolean {
  return word === short || word.startsWith(long);
}

/** Options whose value is always the next word. */
function isSkippedOption(word: string): boolean {
  return (word.startsWith("--client-") || word === "--callback-port") && !word.includes("=");
}

function isValueOption(word: string): boolean {
  return (
    takesValue(word, "-t", "--transport") ||
    takesValue(word, "-s", "--scope") ||
    takesValue(word, "-H", "--header") ||
    takesValue(word, "-e", "--env") ||
    isSkippedOption(word)
  );
}

function inlineValue(word: string, long: string): string | null {
  return word.includes("=") && word.startsWith(`${long}=`) ? word.slice(long.length + 1) : null;
}

export function parseClaudeMcpAdd(text: string): ParseOutcome {
  const words = splitShellWords(text.trim());
  const subcommand = words[2] ?? "";
  const rest = words.slice(3);

  if (subcommand === "add-json") return parseAddJson(rest);
  if (subcommand !== "add") {
    return { error: 'Only "claude mcp add" and "claude mcp add-json" commands can be added.' };
  }

  let transport = "stdio";
  const headers: Record<string, string> = {};
  const env: Record<string, string> = {};
  const positional: string[] = [];
  let command: string[] | null = null;

  for (let i = 0; i < rest.length; i++) {
    const word = rest[i] ?? "";
    const valueOf = (long: string): string => inlineValue(word, long) ?? rest[++i] ?? "";

    if (word === "--") {
      command = rest.slice(i + 1);
      break;
    } else if (takesValue(word, "-t", "--transport")) {
      transport = valueOf("--transport");
    } else if (takesValue(word, "-s", "--scope")) {
      valueOf("--scope");
    } else if (takesValue(word, "-H", "--header")) {
      const value = valueOf("--header");
      const colon = value.indexOf(":");
      if (colon > 0) setOwn(headers, value.slice(0, colon).trim(), value.slice(colon + 1).trim());
    } else if (takesValue(word, "-e", "--env")) {
      const value = valueOf("--env");
      const equals = value.indexOf("=");
      if (equals > 0) setOwn(env, value.slice(0, equals), value.slice(equals + 1));
    } else if (isSkippedOption(word)) {
      i++;
    } else if (!word.startsWith("-")) {
      positional.push(word);
    }
  }

  const name = positional[0];
  if (name === undefined) return { error: "This command doesn't name the server." };

  if (command !== null) {
    const [program, ...args] = command;
    if (program === undefined) return { error: 'No command after "--".' };
    const entry: ServerEntry = { type: "stdio", command: program, args };
    if (Object.keys(env).length > 0) entry["env"] = env;
    return { servers: serverMap(name, entry) };
  }

  const url = positional[1];
  if (url === undefined) return { error: "This command has no server URL." };
  const type = transport === "stdio" || transport === "streamable-http" ? "http" : transport;
  const entry: ServerEntry = { type, url };
  if (Object.keys(headers).length > 0) entry["headers"] = headers;
  return { servers: serverMap(name, entry) };
}

/**
 * `claude mcp add-json NAME JSON`. Options may stand anywhere; those known to
 * take a value (such as a scope given as `-s user`) take the next word with
 * them, so that word is not mistaken for the server's name.
 */
function parseAddJson(rest: string[]): ParseOutcome {
  const remaining: string[] = [];
  for (let i = 0; i < rest.length; i++) {
    const word = rest[i] ?? "";
    if (!word.startsWith("-")) remaining.push(word);
    else if (isValueOption(word) && !word.includes("=")) i++;
  }
  const [name, json] = remaining;
  if (!name || !json) return { error: "Couldn't read this claude mcp add-json command." };
  const parsed = parseJson(json);
  if (!("value" in parsed)) return { error: `The JSON in this command isn't valid: ${parsed.message}` };
  return { servers: serverMap(name, parsed.value) };
}

function serverMap(name: string, entry: unknown): Record<string, unknown> {
  const map: Record<string, unknown> = {};
  setOwn(map, name, entry);
  return map;
}
