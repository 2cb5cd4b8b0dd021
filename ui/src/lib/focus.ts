// Keeping keyboard focus inside an open dialog.

const FOCUSABLE =
  'a[href], button:not([disabled]), input:not([disabled]), select:not([disabled]), textarea:not([disabled]), summary, [tabindex]:not([tabindex="-1"])';

/** The controls Tab can reach inside an element, in document order; hidden ones are left out. */
export function focusableIn(root: HTMLElement): HTMLElement[] {
  return Array.from(root.querySelectorAll<HTMLElement>(FOCUSABLE)).filter((element) => element.getClientRects().length > 0);
}

/**
 * Where Tab (or Shift+Tab) must send focus to stay among `items`: round from
 * the last to the first and back, and into the list from anywhere outside it.
 * Null when the browser's own move already stays inside.
 */
export function nextFocus<T>(items: readonly T[], active: unknown, backwards: boolean): T | null {
  const first = items[0];
  const last = items[items.length - 1];
  if (first === undefined || last === undefined) return null;
  const index = items.indexOf(active as T);
  if (index < 0) return backwards ? last : first;
  if (!backwards && index === items.length - 1) return first;
  if (backwards && index === 0) return last;
  return null;
}
