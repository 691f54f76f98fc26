// The groups of the Similar images tab as plain data: the named steps of the
// similarity control, keep rules, the folder rule, filter and order, and what
// a move to the quarantine leaves behind. No DOM access, so the unit tests
// load this module in node.

import type { SimilarFile, SimilarGroup } from '../bridge';
import { natCmp } from '../format';
import { insideTest } from './dbdupes-model';

export type SimilarKeepRule = 'resolution' | 'largest' | 'oldest' | 'newest';
export type SimilarSort = 'count' | 'size' | 'close' | 'path';

/** The steps of the similarity control, as the largest distance in bits from a group's best picture. */
export const STEPS: { name: string; distance: number }[] = [
  { name: 'Nearly identical', distance: 2 },
  { name: 'Very similar', distance: 6 },
  { name: 'Similar', distance: 10 },
  { name: 'Loosely similar', distance: 14 },
];
export const DEFAULT_STEP = 2;

const pixels = (f: SimilarFile) => f.Width * f.Height;

/**
 * When a picture was made, in seconds: the capture time the file states (a
 * copy's modification time is the day it was copied), read as the camera's
 * wall clock, else the modification time; 0 when neither is known.
 */
export function madeAt(f: SimilarFile): number {
  const m = /^(\d{4})[:-](\d{2})[:-](\d{2})[ T](\d{2}):(\d{2})(?::(\d{2}))?/.exec((f.Taken ?? '').trim());
  if (m) {
    const [y, mo, d, h, mi, s] = m.slice(1).map((v) => Number(v ?? 0));
    if (y > 1900 && mo >= 1 && mo <= 12 && d >= 1 && d <= 31 && h <= 23 && mi <= 59 && s <= 60) {
      return new Date(y, mo - 1, d, h, mi, s).getTime() / 1000;
    }
  }
  return f.ModTime;
}

/** The better of two files under a rule; ties go to the earlier file (the group's best picture first). */
const BETTER: Record<SimilarKeepRule, (a: SimilarFile, b: SimilarFile) => number> = {
  resolution: (a, b) => pixels(b) - pixels(a) || b.FileSize - a.FileSize,
  largest: (a, b) => b.FileSize - a.FileSize || pixels(b) - pixels(a),
  // A time of 0 is not known: such a file is never taken as the oldest.
  oldest: (a, b) => (madeAt(a) || Infinity) - (madeAt(b) || Infinity),
  newest: (a, b) => madeAt(b) - madeAt(a),
};

/** The position of the file a rule keeps. */
export function keeperOf(rule: SimilarKeepRule, files: SimilarFile[]): number {
  let best = 0;
  for (let i = 1; i < files.length; i++) if (BETTER[rule](files[i], files[best]) < 0) best = i;
  return best;
}

/** Every file but the kept one, in every group. */
export function ruleSelection(groups: SimilarGroup[], rule: SimilarKeepRule): Set<number> {
  const sel = new Set<number>();
  for (const g of groups) {
    const files = g.Files ?? [];
    if (files.length < 2) continue;
    const keep = keeperOf(rule, files);
    files.forEach((f, i) => {
      if (i !== keep) sel.add(f.FileIndex);
    });
  }
  return sel;
}

/**
 * Keeps the pictures inside folder: in every group with one there, the
 * others are selected; groups with none inside stay as they are, and their
 * count is returned.
 */
export function keepInFolder(groups: SimilarGroup[], folder: string): { sel: Set<number>; untouched: number } {
  const inside = insideTest(folder);
  const sel = new Set<number>();
  let untouched = 0;
  for (const g of groups) {
    const files = g.Files ?? [];
    const marks = files.map((f) => inside(f.FilePath));
    if (!marks.some(Boolean)) {
      untouched++;
      continue;
    }
    files.forEach((f, i) => {
      if (!marks[i]) sel.add(f.FileIndex);
    });
  }
  return { sel, untouched };
}

/** The selected files a move acts on: none of a group whose every picture is selected. */
export function actionable(groups: SimilarGroup[], sel: Set<number>): { indices: number[]; bytes: number; whole: number } {
  const indices: number[] = [];
  let bytes = 0;
  let whole = 0;
  for (const g of groups) {
    const files = g.Files ?? [];
    const chosen = files.filter((f) => sel.has(f.FileIndex));
    if (chosen.length === 0) continue;
    if (chosen.length === files.length) {
      whole++;
      continue;
    }
    for (const f of chosen) {
      indices.push(f.FileIndex);
      bytes += f.FileSize;
    }
  }
  return { indices, bytes, whole };
}

const totalSize = (g: SimilarGroup) => (g.Files ?? []).reduce((s, f) => s + f.FileSize, 0);
const farthest = (g: SimilarGroup) => (g.Files ?? []).reduce((s, f) => Math.max(s, f.Distance), 0);

/** The groups in the chosen order; equal groups keep their order. */
export function sortGroups(groups: SimilarGroup[], sort: SimilarSort): SimilarGroup[] {
  const out = groups.slice();
  const first = (g: SimilarGroup) => g.Files?.[0]?.FilePath ?? '';
  const by: Record<SimilarSort, (a: SimilarGroup, b: SimilarGroup) => number> = {
    count: (a, b) => (b.Files?.length ?? 0) - (a.Files?.length ?? 0),
    size: (a, b) => totalSize(b) - totalSize(a),
    close: (a, b) => farthest(a) - farthest(b),
    path: (a, b) => natCmp(first(a), first(b)),
  };
  return out.sort(by[sort]);
}

/** The groups with a file whose name or path matches. */
export function filterGroups(groups: SimilarGroup[], match: ((...fields: string[]) => boolean) | null): SimilarGroup[] {
  if (!match) return groups;
  return groups.filter((g) => (g.Files ?? []).some((f) => match(f.FilePath)));
}

/**
 * The groups after a move: the moved files are gone, a group left with one
 * picture is gone, and the selection loses what left.
 */
export function dropMoved(groups: SimilarGroup[], moved: Set<string>, sel: Set<number>): { groups: SimilarGroup[]; sel: Set<number> } {
  const out: SimilarGroup[] = [];
  const keep = new Set<number>();
  for (const g of groups) {
    const files = (g.Files ?? []).filter((f) => !moved.has(f.FilePath));
    if (files.length < 2) continue;
    out.push({ ...g, Files: files });
    for (const f of files) if (sel.has(f.FileIndex)) keep.add(f.FileIndex);
  }
  return { groups: out, sel: keep };
}

/** "4000 × 3000", or empty when unknown. */
export function dimensions(f: SimilarFile): string {
  return f.Width > 0 && f.Height > 0 ? `${f.Width} × ${f.Height}` : '';
}
