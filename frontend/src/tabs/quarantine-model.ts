// The quarantine listing as plain data: totals of what is held and of a
// selection, and the texts that name them. No DOM access, so the unit tests
// load this module in node.

import type { QuarantineItem } from '../bridge';
import { fmtFiles, fmtSize } from '../format';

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
