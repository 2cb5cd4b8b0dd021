// Whether a copied text is an MCP setup worth offering to add.

import type { ServerRow } from "./commands";
import { parsePastedConfig } from "./pasted";

export const CLIPBOARD_LIMIT = 200000;

export interface ClipboardOffer {
  text: string;
  names: string[];
}

const CLAUDE_MCP_ADD = /^\s*claude\s+mcp\s+add/;

// The offer for a clipboard text, or null when nothing should be offered.
export function clipboardOffer(
  text: string,
  rows: readonly ServerRow[],
  lastDismissed: string | null,
): ClipboardOffer | null {
  if (!text.trim().startsWith("{") && !CLAUDE_MCP_ADD.test(text)) return null;
  if (text.length > CLIPBOARD_LIMIT || text === lastDismissed) return null;
  const outcome = parsePastedConfig(text);
  if (!("servers" in outcome)) return null;
  const names = Object.keys(outcome.servers);
  if (names.length === 0) return null;
  const alreadyPresent = names.every((name) => {
    const row = rows.find((candidate) => candidate.name === name);
    return row !== undefined && JSON.stringify(row.entry) === JSON.stringify(outcome.servers[name]);
  });
  return alreadyPresent ? null : { text, names };
}

// Reads the clipboard and decides; a failed read keeps the current offer.
export async function checkClipboard(
  readText: () => Promise<string | null>,
  rows: readonly ServerRow[],
  lastDismissed: string | null,
  current: ClipboardOffer | null,
): Promise<ClipboardOffer | null> {
  let text: string | null;
  try {
    text = await readText();
  } catch {
    return current;
  }
  return clipboardOffer(text ?? "", rows, lastDismissed);
}
