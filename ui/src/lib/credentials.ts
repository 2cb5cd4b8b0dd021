// Decides which values of a server entry are still documentation placeholders,
// what to ask the user for instead, and how the answers are written back,
// including HTTP Basic logins, which are encoded for the user.

import type { ServerEntry } from "./commands";
import { isPlainObject, setOwn } from "./pasted";
import { isSecretKey } from "./secrets";
import { platformWords } from "./platformWords";

/** The example address of the remote templates; a reserved documentation domain, so never a real server. */
export const EXAMPLE_SERVER_URL = "https://mcp.example.com/mcp";

/** Documentation markers other than a "your"/"my" word: replace-me texts, runs of x or *, brackets, example domains. */
const PLACEHOLDER_MARKERS = String.raw`replace[\s_-]?(me|this|with)|changeme|placeholder|x{4,}|\*{4,}|^<[^>]+>$|^\[[^\]]+\]$|^\{\{.+\}\}$|^\.{3}$|^todo$|(example|yoursite|yourdomain|your-site|mysite)\.(com|org|net)`;

export const PLACEHOLDER_PATTERN = new RegExp(String.raw`\b(your|my)[\s_-]?[a-z]|${PLACEHOLDER_MARKERS}`, "i");

export const VAR_REFERENCE = /\$\{([A-Za-z_][A-Za-z0-9_]*)\}/;
export const BASIC_AUTH_ARG = /^(\s*authorization\s*:\s*basic\s+)(.*)$/i;

const BASIC_HEADER = /^basic\s+(.*)$/i;
const BEARER_VALUE = /^(bearer\s+)(.*)$/i;
const WEB_ADDRESS = /^https?:\/\//i;

/**
 * The placeholder rule without its one alternative that real values often meet:
 * a word that begins with "my" and a letter (mydb, myapp, myshop). A value that
 * matches this is a placeholder whatever the user says.
 */
const UNMISTAKABLE_PLACEHOLDER = new RegExp(String.raw`\byour[\s_-]?[a-z]|${PLACEHOLDER_MARKERS}`, "i");

const URL_HINT = "Replace the example address with your real one.";
const BEARER_HINT = "Paste the token only; “Bearer ” is added for you.";

export type BasicTarget = { envKey: string } | { headerKey: string } | { index: number };

interface InputCommon {
  id: string;
  label: string;
  /** Masked, and exempt from the placeholder test. */
  secret: boolean;
  hint: string | null;
  value: string;
  /**
   * The exact trimmed value the user confirmed with "Use this value" although it
   * looks like a placeholder (a database address, a name like myapp). It only
   * counts while the field still holds that very value.
   */
  acceptedValue?: string;
}

export type NeededInput = InputCommon &
  (
    | { kind: "env"; key: string; prefix: string }
    | { kind: "arg"; index: number }
    | { kind: "url" }
    | { kind: "header"; key: string; prefix: string }
    | { kind: "basic"; target: BasicTarget; username: string }
  );

export interface ReviewItem {
  name: string;
  entry: ServerEntry;
  inputs: NeededInput[];
}

export function isPlaceholder(value: string): boolean {
  const trimmed = value.trim();
  return trimmed === "" || PLACEHOLDER_PATTERN.test(trimmed);
}

/** The names referenced as ${NAME} in a text, in order. */
export function varReferences(text: string): string[] {
  return Array.from(text.matchAll(new RegExp(VAR_REFERENCE.source, "g")), (match) => match[1] ?? "");
}

const CAPITAL_WORDS = /\b(api|url|id|wp|mcp|ssh|jwt)\b/g;

export function labelFromKey(key: string): string {
  const words = key.replace(/[_-]+/g, " ").toLowerCase().replace(CAPITAL_WORDS, (word) => word.toUpperCase());
  return words.charAt(0).toUpperCase() + words.slice(1);
}

export function looksLikeWordPress(entry: ServerEntry): boolean {
  if (/wp-json|wordpress|elementor|woocommerce/i.test(JSON.stringify(entry) ?? "")) return true;
  return Object.keys(objectAt(entry, "env")).some((name) => /^wp_/i.test(name) || /wordpress/i.test(name));
}

const SHARED_SECRET_HINT =
  "This file is shared with everyone who opens the project, so they can all read this value. To keep it private, use a ${NAME} reference that each person sets in their own environment.";

export function hintForKey(key: string, entry: ServerEntry, shared = false): string | null {
  const lower = key.toLowerCase();
  if (lower.includes("pass") && looksLikeWordPress(entry)) {
    return "A WordPress application password: WP Admin → Users → Profile → Application Passwords. Not your login password.";
  }
  if (lower.includes("user") && looksLikeWordPress(entry)) {
    return "Your WordPress username (the one that created the application password).";
  }
  if (["url", "host", "site", "endpoint"].some((part) => lower.includes(part))) {
    return "Full address, starting with https://";
  }
  if (isSecretKey(key))
    return shared ? SHARED_SECRET_HINT : `Paste the key from the service's dashboard. It's saved only on ${platformWords().thisComputer}.`;
  return null;
}

/** Text of a scalar JSON value; anything else reads as empty. */
function textOf(value: unknown): string {
  if (typeof value === "string") return value;
  if (typeof value === "number" || typeof value === "boolean") return String(value);
  return "";
}

function objectAt(entry: unknown, key: string): Record<string, unknown> {
  if (!isPlainObject(entry) || !Object.hasOwn(entry, key)) return {};
  const value = entry[key];
  return isPlainObject(value) ? value : {};
}

function argsOf(entry: unknown): unknown[] {
  if (!isPlainObject(entry) || !Array.isArray(entry["args"])) return [];
  return entry["args"];
}

function ownText(map: Record<string, unknown>, key: string): string {
  return Object.hasOwn(map, key) ? textOf(map[key]) : "";
}

/** A remote entry: a non-empty `url` and no `command`. */
function isRemoteEntry(entry: ServerEntry): boolean {
  const command = entry["command"];
  return textOf(entry["url"]) !== "" && (command === undefined || command === null || command === "");
}

function envInput(name: string, entry: ServerEntry, shared: boolean): NeededInput {
  const current = ownText(objectAt(entry, "env"), name);
  // A placeholder such as "Bearer YOUR_TOKEN" stands for a whole header value;
  // like a header field, the field asks for the token and keeps the prefix.
  const bearer = BEARER_VALUE.exec(current);
  return {
    id: `env-${name}`,
    kind: "env",
    key: name,
    prefix: bearer && isPlaceholder(bearer[2] ?? "") ? (bearer[1] ?? "") : "",
    label: labelFromKey(name),
    secret: isSecretKey(name),
    hint: hintForKey(name, entry, shared),
    value: WEB_ADDRESS.test(current) ? current : "",
  };
}

function basicInput(id: string, target: BasicTarget, entry: ServerEntry): NeededInput {
  const wordPress = looksLikeWordPress(entry);
  return {
    id,
    kind: "basic",
    target,
    username: "",
    label: wordPress ? "WordPress login" : "Login",
    secret: true,
    hint: wordPress
      ? "Your WordPress username and an application password (WP Admin → Users → Profile → Application Passwords)."
      : "Username and password for this server. They're encoded into the login header for you.",
    value: "",
  };
}

export interface NeededInputOptions {
  /**
   * The entry goes into a file a team commits. There a ${NAME} reference stays
   * a reference, set by each person in their own environment: nothing is asked
   * for it and no value is written.
   */
  shared?: boolean;
}

/** The values of an entry (generic form) that the user still has to supply, in the order they are asked for. */
export function findNeededInputs(entry: ServerEntry, options: NeededInputOptions = {}): NeededInput[] {
  const shared = options.shared === true;
  const env = objectAt(entry, "env");
  const args = argsOf(entry).map(textOf);
  const inputs: NeededInput[] = [];
  const ids = new Set<string>();
  const handled = new Set<string>();
  const add = (input: NeededInput): void => {
    if (ids.has(input.id)) return;
    ids.add(input.id);
    inputs.push(input);
  };

  // Basic logins written into arguments, as mcp-remote takes them.
  args.forEach((arg, index) => {
    const match = BASIC_AUTH_ARG.exec(arg);
    if (!match) return;
    const credential = (match[2] ?? "").trim();
    const [name] = varReferences(credential);
    if (name !== undefined) {
      if (!shared && isPlaceholder(ownText(env, name))) {
        add(basicInput(`basic-env-${name}`, { envKey: name }, entry));
        handled.add(name);
      }
    } else if (isPlaceholder(credential)) {
      add(basicInput(`basic-arg-${index}`, { index }, entry));
    }
  });

  // Variables that arguments refer to; one that env lacks is asked for too.
  for (const arg of shared ? [] : args) {
    for (const name of varReferences(arg)) {
      if (!handled.has(name) && isPlaceholder(ownText(env, name))) add(envInput(name, entry, shared));
    }
  }

  for (const name of Object.keys(env)) {
    if (!handled.has(name) && isPlaceholder(ownText(env, name))) add(envInput(name, entry, shared));
  }

  args.forEach((arg, index) => {
    if (!isPlaceholder(arg) || arg.startsWith("-") || VAR_REFERENCE.test(arg) || BASIC_AUTH_ARG.test(arg)) return;
    const previous = args[index - 1] ?? "";
    const option = previous.startsWith("-") ? previous.replace(/^-+/, "") : "";
    const address = WEB_ADDRESS.test(arg);
    add({
      id: `arg-${index}`,
      kind: "arg",
      index,
      // A bare "--" names nothing, so the field falls back to its position.
      label: address ? "Server URL" : option !== "" ? labelFromKey(option) : `Argument ${index + 1}`,
      secret: isSecretKey(previous) || isSecretKey(arg),
      hint: address ? URL_HINT : null,
      value: address ? arg : "",
    });
  });

  if (isRemoteEntry(entry)) {
    const url = textOf(entry["url"]);
    if (isPlaceholder(url)) {
      add({ id: "url", kind: "url", label: "Server URL", secret: false, hint: URL_HINT, value: url });
    }
    const headers = objectAt(entry, "headers");
    for (const name of Object.keys(headers)) {
      const value = textOf(headers[name]);
      const basic = BASIC_HEADER.exec(value);
      const basicRest = basic?.[1] ?? "";
      if (basic && (isPlaceholder(basicRest) || (!shared && VAR_REFERENCE.test(basicRest)))) {
        add(basicInput(`basic-header-${name}`, { headerKey: name }, entry));
        continue;
      }
      const bearer = BEARER_VALUE.exec(value);
      const token = bearer ? (bearer[2] ?? "") : value;
      if (!isPlaceholder(token)) continue;
      add({
        id: `header-${name}`,
        kind: "header",
        key: name,
        prefix: bearer?.[1] ?? "",
        label: bearer ? `${name} token` : `${name} header`,
        secret: isSecretKey(name) || bearer !== null,
        hint: bearer ? (shared ? `${BEARER_HINT} ${SHARED_SECRET_HINT}` : BEARER_HINT) : hintForKey(name, entry, shared),
        value: "",
      });
    }
  }

  return inputs;
}

/**
 * Whether the field offers "Use this value": a non-secret value that the
 * placeholder rule refuses only because a word in it begins with "my", as in a
 * database address or a name like myapp. Example addresses, YOUR_… words and
 * the other documentation markers can never be confirmed.
 */
export function canUseAsTyped(input: NeededInput): boolean {
  const value = input.value.trim();
  return !input.secret && value !== "" && isPlaceholder(value) && !UNMISTAKABLE_PLACEHOLDER.test(value);
}

/** The input with its current value confirmed as real; unchanged when that is not allowed. */
export function acceptAsTyped(input: NeededInput): NeededInput {
  return canUseAsTyped(input) ? { ...input, acceptedValue: input.value.trim() } : input;
}

/** Whether the value was confirmed with "Use this value" and has not been changed since. */
export function isAcceptedAsTyped(input: NeededInput): boolean {
  return input.acceptedValue !== undefined && input.acceptedValue === input.value.trim() && canUseAsTyped(input);
}

export function isInputFilled(input: NeededInput): boolean {
  const value = input.value.trim();
  if (value === "") return false;
  if (!input.secret && isPlaceholder(value) && !isAcceptedAsTyped(input)) return false;
  return input.kind !== "basic" || input.username.trim() !== "";
}

/** Standard Base64 of the text's UTF-8 bytes. */
export function base64Utf8(text: string): string {
  let binary = "";
  for (const byte of new TextEncoder().encode(text)) binary += String.fromCharCode(byte);
  return btoa(binary);
}

/** Puts a bearer prefix before a token, unless the user pasted the whole "Bearer …" value. */
function withPrefix(prefix: string, value: string): string {
  return prefix !== "" && BEARER_VALUE.test(value) ? value : prefix + value;
}

/** A new entry with the inputs written in; the given entry is left as it is. */
export function applyInputs(entry: ServerEntry, inputs: readonly NeededInput[]): ServerEntry {
  const result: ServerEntry = { ...entry };
  const originalArgs = Object.hasOwn(entry, "args") ? entry["args"] : undefined;
  if (Array.isArray(originalArgs)) result["args"] = [...(originalArgs as unknown[])];
  for (const key of ["env", "headers"]) {
    const value = Object.hasOwn(entry, key) ? entry[key] : undefined;
    if (isPlainObject(value)) result[key] = { ...value };
  }

  const mapAt = (key: "env" | "headers"): Record<string, unknown> => {
    const existing = Object.hasOwn(result, key) ? result[key] : undefined;
    if (isPlainObject(existing)) return existing;
    const created: Record<string, unknown> = {};
    result[key] = created;
    return created;
  };
  const argList = (): unknown[] => {
    const existing = result["args"];
    if (Array.isArray(existing)) return existing;
    const created: unknown[] = [];
    result["args"] = created;
    return created;
  };

  for (const input of inputs) {
    const value = input.value.trim();
    switch (input.kind) {
      case "env":
        setOwn(mapAt("env"), input.key, withPrefix(input.prefix, value));
        break;
      case "arg":
        argList()[input.index] = value;
        break;
      case "url":
        result["url"] = value;
        break;
      case "header":
        setOwn(mapAt("headers"), input.key, withPrefix(input.prefix, value));
        break;
      case "basic": {
        const login = `Basic ${base64Utf8(`${input.username.trim()}:${value}`)}`;
        const target = input.target;
        if ("headerKey" in target) {
          setOwn(mapAt("headers"), target.headerKey, login);
        } else if ("envKey" in target) {
          setOwn(mapAt("env"), target.envKey, login);
          // The variable now holds the whole header value, so the argument must no longer say "Basic".
          const reference = `\${${target.envKey}}`;
          const args = result["args"];
          if (Array.isArray(args)) {
            args.forEach((arg: unknown, index) => {
              if (typeof arg === "string" && BASIC_AUTH_ARG.test(arg) && arg.includes(reference)) {
                args[index] = `Authorization: ${reference}`;
              }
            });
          }
        } else {
          argList()[target.index] = `Authorization: ${login}`;
        }
        break;
      }
    }
  }
  return result;
}

/** The ${NAME} references of an entry's command, arguments, URL, environment and header values, without duplicates. */
export function entryReferences(entry: ServerEntry): string[] {
  const texts = [textOf(entry["command"]), textOf(entry["url"]), textOf(entry["httpUrl"]), ...argsOf(entry).map(textOf)];
  texts.push(...Object.values(objectAt(entry, "env")).map(textOf), ...Object.values(objectAt(entry, "headers")).map(textOf));
  return [...new Set(texts.flatMap(varReferences))];
}

/** The hosts an entry's URLs point to, without duplicates, in order of first appearance. */
export function entryHosts(entry: ServerEntry): string[] {
  const texts: string[] = [];
  const url = Object.hasOwn(entry, "url") ? entry["url"] : undefined;
  texts.push(textOf(url !== undefined ? url : Object.hasOwn(entry, "httpUrl") ? entry["httpUrl"] : undefined));
  texts.push(...argsOf(entry).map(textOf));
  texts.push(...Object.values(objectAt(entry, "env")).map(textOf));

  const hosts: string[] = [];
  for (const text of texts) {
    for (const [address] of text.matchAll(/https?:\/\/[^\s"'/]+/gi)) {
      let host: string;
      try {
        host = new URL(address).host;
      } catch {
        continue;
      }
      if (!hosts.includes(host)) hosts.push(host);
    }
  }
  return hosts;
}
