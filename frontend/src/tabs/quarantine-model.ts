// The quarantine listing as plain data: totals of what is held and of a
// selection, and the texts that name them. No DOM access, so the unit tests
// load this module in node.

import type { QuarantineItem } from '../bridge';
import { dirOf, fmtFiles, fmtSize } from '../format';

/**
 * The folder a held file came from, below the scan root that holds the
 * quarantine (every item shares it, so it is left out); "(scan root)" for
 * a file at the top. A path outside the root is shown whole.
 */
export function folderInRoot(original: string, root: string): string {
  const trimmed = root.replace(/[\\/]+$/, '');
  const sep = original.charAt(trimmed.length);
  if (trimmed === '' || !original.startsWith(trimmed) || (sep !== '/' && sep !== '\\')) return dirOf(original);
  const rest = original.slice(trimmed.length + 1);
  const at = Math.max(rest.lastIndexOf('/'), rest.lastIndexOf('\\'));
  return at < 0 ? '(scan root)' : rest.slice(0, at);
}

/** Count and size of the listed items whose id is in `ids` (all items without it). */
export function totals(items: QuarantineItem[], ids?: Set<number>): { count: number; bytes: number } {
  let count = 0;
  let bytes = 0;
  for (const it of items) {
    if (ids && !ids.has(it.Id)) continue;
    count++;
    bytes += it.FileSize;
  }
  return { count, bytes };
}

/** The head line of the list: what the quarantine holds. */
export function heldText(count: number, bytes: number): string {
  return count === 0 ? 'The quarantine is empty.' : `${fmtFiles(count)} held  ·  ${fmtSize(bytes)}`;
}

/** The question before emptying: deletes every listed file for good. */
export function emptyQuestion(count: number, bytes: number): string {
  return (
    `${fmtFiles(count)} (${fmtSize(bytes)}) held in the quarantine will be deleted from disk. ` +
    'This cannot be undone.'
  );
}

/** The selected ids that are still listed, in their order. */
export function keepListed(sel: Set<number>, items: QuarantineItem[]): Set<number> {
  const listed = new Set(items.map((it) => it.Id));
  const out = new Set<number>();
  for (const id of sel) if (listed.has(id)) out.add(id);
  return out;
}
