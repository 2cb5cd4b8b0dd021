// What the user should clean up after deleting a server: the credentials it
// used and the hosts they belong to.

import type { ServerEntry } from "./commands";
import { entryHosts } from "./credentials";
import { isSecretKey } from "./secrets";

export interface CleanupHints {
  secrets: string[];
  hosts: string[];
}

const SECRET_OPTION = /^--?[\w-]*(token|key|secret|password)/i;

function stringKeysOf(value: unknown): string[] {
  return typeof value === "object" && value !== null && !Array.isArray(value) ? Object.keys(value) : [];
}

export function cleanupHints(entry: ServerEntry): CleanupHints {
  const secrets: string[] = [];
  for (const name of stringKeysOf(entry["env"])) if (isSecretKey(name)) secrets.push(name);
  for (const name of stringKeysOf(entry["headers"])) if (isSecretKey(name)) secrets.push(`${name} header`);

  const args = Array.isArray(entry["args"]) ? entry["args"] : [];
  args.forEach((arg, index) => {
    if (typeof arg !== "string") return;
    if (arg.toLowerCase().includes("authorization")) secrets.push("Authorization header");
    else if (SECRET_OPTION.test(arg) && index < args.length - 1) secrets.push(arg.split("=")[0]);
  });

  return { secrets: [...new Set(secrets)], hosts: entryHosts(entry) };
}
