// Copying one server to other clients and scopes, as plain logic: what each
// target will receive, what a name clash asks, when the copy may be allowed,
// and how each target's write is saved and reported. Every target is written
// on its own: one that fails leaves the others as they are.

import type { AppliedInputs, ClientId, ClientTarget, ServerEntry } from "./commands";
import { errorText } from "./commands";
import type { ReviewItem } from "./credentials";
import type { ScopeColumn } from "./overview";
import { consentClientName } from "./serverDialog";

/** What to do where the target already has a server of that name. */
export type ClashChoice = "replace" | "rename" | "skip";

export interface CopyPlan {
  target: ScopeColumn;
  /** The copy to review: its generic entry and what must still be filled in for this target. */
  item: ReviewItem;
  /** The native answer for `item`: the entry as it would be written in the target's dialect. */
  check: AppliedInputs;
  /** The server of the same name at the target, in generic form. */
  clash: { name: string; entry: ServerEntry } | null;
  /** Null until the user has chosen; only asked when there is a clash. */
  choice: ClashChoice | null;
  /** The name used when keeping both. */
  newName: string;
  /** The names already at the target. */
  taken: readonly string[];
  /** VS Code input prompts the copy refers to, added to the target's file before the copy. */
  prompts?: readonly unknown[];
}

/** The name the copy is written under at the plan's target. */
export function planName(plan: CopyPlan): string {
  return plan.clash !== null && plan.choice === "rename" ? plan.newName.trim() : plan.item.name;
}

export function isSkipped(plan: CopyPlan): boolean {
  return plan.clash !== null && plan.choice === "skip";
}

/** Why the plan cannot be written yet, or null when it can. */
export function planProblem(plan: CopyPlan): string | null {
  if (plan.clash !== null) {
    if (plan.choice === null) return "Choose what to do with the server that is already there.";
    if (plan.choice === "rename") {
      const name = plan.newName.trim();
      if (name === "") return "Give the copy a name.";
      const lower = name.toLowerCase();
      if (plan.taken.some((taken) => taken === name || (plan.target.client === "gemini" && taken.toLowerCase() === lower)))
        return `“${name}” is taken there too.`;
    }
  }
  if (isSkipped(plan)) return null;
  if (!plan.check.checks.every((check) => check.filled)) return "Fill in the details this server needs.";
  return null;
}

/** The copy may be allowed once every target is decided and complete and at least one is written. */
export function copyReady(plans: readonly CopyPlan[]): boolean {
  return plans.some((plan) => !isSkipped(plan)) && plans.every((plan) => planProblem(plan) === null);
}

/** Where a target is, in words: "Cursor", "Claude Code · app, shared". */
export function targetWords(target: ScopeColumn): string {
  const name = consentClientName(target.client);
  return target.subtitle === "" || target.scope === "user" ? name : `${name} · ${target.subtitle}`;
}

export interface CopyOutcome {
  target: ScopeColumn;
  name: string;
  /** The entry as written; null when the write failed. */
  written: ServerEntry | null;
  error: string | null;
  /** The toast for this target. */
  message: string;
}

export interface CopyCommands {
  addVscodeInputs(target: ClientTarget, inputs: unknown[]): Promise<unknown>;
  setEnabled(target: ClientTarget, name: string, enabled: boolean): Promise<unknown>;
  save(target: ClientTarget, originalName: string | null, name: string, entry: unknown): Promise<unknown>;
  applyCredentials(client: ClientId, entry: ServerEntry, inputs: ReviewItem["inputs"]): Promise<AppliedInputs>;
}

/**
 * Writes every plan that is not skipped, one target after another, each with
 * the inputs judged again just before; one outcome per target written or failed.
 */
export async function writeCopies(plans: readonly CopyPlan[], commands: CopyCommands): Promise<CopyOutcome[]> {
  const outcomes: CopyOutcome[] = [];
  for (const plan of plans) {
    if (isSkipped(plan)) continue;
    const name = planName(plan);
    const where = targetWords(plan.target);
    try {
      const checked = await commands.applyCredentials(plan.target.client, plan.item.entry, plan.item.inputs);
      if (!checked.checks.every((check) => check.filled)) throw new Error("Some details this server needs are missing.");
      if (plan.prompts && plan.prompts.length > 0) await commands.addVscodeInputs(plan.target.target, [...plan.prompts]);
      const replacing = plan.clash !== null && plan.choice === "replace";
      await commands.save(plan.target.target, replacing ? plan.clash!.name : null, replacing ? plan.clash!.name : name, checked.written);
      // A new server in Claude Code's shared file waits for the user's approval; the user has just given it.
      if (!replacing && plan.target.target.startsWith("claude-code:project:")) await commands.setEnabled(plan.target.target, name, true);
      outcomes.push({
        target: plan.target,
        name: replacing ? plan.clash!.name : name,
        written: checked.written,
        error: null,
        message: replacing ? `Replaced ${plan.clash!.name} in ${where}.` : `Copied ${name} to ${where}.`,
      });
    } catch (reason) {
      const error = errorText(reason);
      outcomes.push({ target: plan.target, name, written: null, error, message: `Not copied to ${where}: ${error}` });
    }
  }
  return outcomes;
}

const INPUT_REFERENCE = /\$\{input:([^}]+)\}/g;

/** The ids of VS Code input prompts an entry refers to, without duplicates. */
export function inputReferences(entry: ServerEntry): string[] {
  return [...new Set(Array.from(JSON.stringify(entry).matchAll(INPUT_REFERENCE), (match) => match[1] ?? ""))];
}

/** The prompts among `inputs` (a VS Code file's `inputs` array) that the entry refers to. */
export function promptsFor(entry: ServerEntry, inputs: readonly unknown[] | undefined): unknown[] {
  const ids = inputReferences(entry);
  return (inputs ?? []).filter(
    (input) => input !== null && typeof input === "object" && ids.includes(String((input as { id?: unknown }).id)),
  );
}

/**
 * For a client without VS Code's prompts: each value that is a prompt's answer
 * is left empty, so the review asks for it; a bearer prefix stays.
 */
export function withoutInputReferences(entry: ServerEntry): ServerEntry {
  if (inputReferences(entry).length === 0) return entry;
  const blank = (value: unknown): unknown =>
    typeof value === "string" && /\$\{input:[^}]+\}/.test(value) ? value.replace(/\$\{input:[^}]+\}/g, "").replace(/^\s+$/, "") : value;
  const out: ServerEntry = { ...entry };
  for (const key of ["env", "headers"]) {
    const map = entry[key];
    if (map === null || typeof map !== "object" || Array.isArray(map)) continue;
    out[key] = Object.fromEntries(Object.entries(map).map(([name, value]) => [name, blank(value)]));
  }
  if (Array.isArray(entry.args)) out.args = entry.args.map((arg) => (typeof arg === "string" && /^\$\{input:[^}]+\}$/.test(arg) ? "" : arg));
  if (typeof entry.url === "string") out.url = blank(entry.url);
  return out;
}
