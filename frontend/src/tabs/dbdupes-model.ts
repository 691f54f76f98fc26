// The duplicate groups of the DB duplicates tab as plain data: keep rules,
// group order, the folder rule, the filter, what a delete leaves behind and
// what a confirmation changes. No DOM access, so the unit tests load this
// module in node.

import type { DBDupeFile, ProblemRecord } from '../bridge';
import { fmtNum } from '../format';
import { natCmpFast, natCmpKeyed, natKeyPath } from '../natkey';

/** A file of a group, as the backend sends it. */
export type DupeFile = DBDupeFile;

export interface DupeGroup {
  GroupIndex?: number;
  Hash?: string;
  FileSize: number;
  Confirmed?: boolean;
  Files: DupeFile[];
}

export type KeepRule = 'first' | 'oldest' | 'newest' | 'shortest';
export type GroupSort = 'wasted' | 'size' | 'count' | 'path';

/**
 * What deleting all copies but one would free. An entry stands for all its
 * hard links, which share its space, so they never add to it.
 */
export function wasted(g: DupeGroup): number {
  return g.FileSize * (g.Files.length - 1);
}

/** The other paths of an entry's file. */
export function hardLinks(f: DupeFile): string[] {
  return Array.isArray(f.HardLinks) ? f.HardLinks : [];
}

/** How many selected files lie in confirmed groups, of how many selected. */
export function confirmedShare(groups: DupeGroup[], sel: Set<number>): { confirmed: number; total: number } {
  let confirmed = 0;
  if (sel.size > 0) {
    for (const g of groups) {
      if (!g.Confirmed) continue;
      for (const f of g.Files) if (sel.has(f.FileIndex)) confirmed++;
    }
  }
  return { confirmed, total: sel.size };
}

/**
 * The selection bar's second line: how much of the selection a confirmation
 * vouches for. Empty while nothing is selected or no group is confirmed.
 */
export function confirmedNote(groups: DupeGroup[], sel: Set<number>): string {
  if (sel.size === 0 || !groups.some((g) => g.Confirmed)) return '';
  const { confirmed, total } = confirmedShare(groups, sel);
  return `${fmtNum(confirmed)} of ${fmtNum(total)} selected ${total === 1 ? 'file' : 'files'} in confirmed groups`;
}

/**
 * How many groups no whole-content comparison vouches for, said for the
 * status line; empty when every group is confirmed.
 */
export function unconfirmedNote(groups: DupeGroup[]): string {
  let open = 0;
  for (const g of groups) if (!g.Confirmed) open++;
  if (open === 0) return '';
  const which =
    open < groups.length
      ? `${fmtNum(open)} of ${fmtNum(groups.length)} groups ${open === 1 ? 'is' : 'are'} not confirmed`
      : open === 1
        ? 'The group is not confirmed'
        : `None of the ${fmtNum(open)} groups is confirmed`;
  return `${which}: only size and first part match. Confirm groups reads ${open === 1 ? 'it' : 'them'} whole.`;
}

/**
 * The selection carried over to a new answer whose numbers differ (a
 * confirmation renumbers the files): by path, in the old order; files that
 * left every group are no longer selected.
 */
export function remapSelection(
  sel: Set<number>,
  oldByIndex: Map<number, DupeFile>,
  groups: DupeGroup[],
): Set<number> {
  const out = new Set<number>();
  if (sel.size === 0) return out;
  const byPath = new Map<string, number>();
  for (const g of groups) for (const f of g.Files) byPath.set(f.FilePath, f.FileIndex);
  for (const i of sel) {
    const path = oldByIndex.get(i)?.FilePath;
    const now = path === undefined ? undefined : byPath.get(path);
    if (now !== undefined) out.add(now);
  }
  return out;
}

function byDate(files: DupeFile[], better: (a: number, b: number) => boolean): number {
  let best = -1;
  for (let i = 0; i < files.length; i++) {
    const t = files[i].FileCreated;
    if (!(t > 0)) continue;
    if (best < 0 || better(t, files[best].FileCreated)) best = i;
  }
  return best < 0 ? 0 : best;
}

/** Position of the file that a rule keeps; ties go to the file listed first. */
export function keeperOf(rule: KeepRule, files: DupeFile[]): number {
  switch (rule) {
    case 'first': {
      let best = 0;
      for (let i = 1; i < files.length; i++) {
        if (natCmpFast(files[i].FilePath, files[best].FilePath) < 0) best = i;
      }
      return best;
    }
    case 'oldest':
      return byDate(files, (a, b) => a < b);
    case 'newest':
      return byDate(files, (a, b) => a > b);
    case 'shortest': {
      let best = 0;
      for (let i = 1; i < files.length; i++) {
        if (files[i].FilePath.length < files[best].FilePath.length) best = i;
      }
      return best;
    }
  }
}

/** Whether a file lies in a reference folder, which nothing ever selects. */
export function isReference(f: DupeFile): boolean {
  return f.Reference === true;
}

/**
 * Every file of every group except each group's keeper, in list order. A
 * group with copies in reference folders keeps those, whatever the rule.
 */
export function ruleSelection(groups: DupeGroup[], rule: KeepRule): Set<number> {
  const sel = new Set<number>();
  for (const g of groups) {
    if (g.Files.length < 2) continue;
    const anyReference = g.Files.some(isReference);
    const keep = anyReference ? -1 : keeperOf(rule, g.Files);
    g.Files.forEach((f, i) => {
      if (i !== keep && !isReference(f)) sel.add(f.FileIndex);
    });
  }
  return sel;
}

const WINDOWS_ROOT = /^(?:[A-Za-z]:(?:[\\/]|$)|\\\\)/;

/**
 * Whether a path lies in `folder` or below it. Windows paths ignore letter
 * case and slash direction; other paths are compared as they are, with '/'
 * as the only separator (a backslash is part of a name there, and /a/Photo is
 * not inside /a/Photos).
 */
export function insideTest(folder: string): (path: string) => boolean {
  if (WINDOWS_ROOT.test(folder)) {
    const prefix = folder.replace(/[\\/]+$/, '').toLowerCase().replace(/\//g, '\\') + '\\';
    return (p) => p.toLowerCase().replace(/\//g, '\\').startsWith(prefix);
  }
  const prefix = folder.replace(/\/+$/, '') + '/';
  return (p) => p.startsWith(prefix);
}

/** Selects the copies inside `folder`; groups with every copy inside are left out and counted. */
export function folderSelection(groups: DupeGroup[], folder: string): { sel: Set<number>; skipped: number } {
  const inside = insideTest(folder);
  const sel = new Set<number>();
  let skipped = 0;
  for (const g of groups) {
    const marks = g.Files.map((f) => inside(f.FilePath));
    if (marks.every(Boolean)) {
      skipped++;
      continue;
    }
    g.Files.forEach((f, i) => {
      if (marks[i] && !isReference(f)) sel.add(f.FileIndex);
    });
  }
  return { sel, skipped };
}

export function fullySelected(g: DupeGroup, sel: Set<number>): boolean {
  return g.Files.length > 0 && g.Files.every((f) => sel.has(f.FileIndex));
}

/**
 * The selected files that a removal acts on, in the order they were selected.
 * A group with every copy selected is left out whole (the back end never
 * removes its last copy, and which one would stay is not the user's choice),
 * so its files count neither in the freed figure nor on the button; `whole`
 * is the number of such groups.
 */
export function actionable(
  sel: Set<number>,
  groupOf: Map<number, DupeGroup>,
): { indices: number[]; bytes: number; whole: number } {
  const indices: number[] = [];
  let bytes = 0;
  const full = new Map<DupeGroup, boolean>();
  for (const i of sel) {
    const g = groupOf.get(i);
    if (!g) continue;
    let all = full.get(g);
    if (all === undefined) {
      all = fullySelected(g, sel);
      full.set(g, all);
    }
    if (all) continue;
    indices.push(i);
    bytes += g.Files.find((f) => f.FileIndex === i)?.FileSize ?? g.FileSize;
  }
  let whole = 0;
  for (const all of full.values()) if (all) whole++;
  return { indices, bytes, whole };
}

/** The note for groups a removal leaves out because every copy is selected. */
export function wholeGroupsNote(whole: number, verb: string): string {
  if (whole <= 0) return '';
  return whole === 1
    ? `Every copy of 1 group is selected: that group is left out, none of its copies is ${verb}.`
    : `Every copy of ${fmtNum(whole)} groups is selected: those groups are left out, none of their copies is ${verb}.`;
}

export function fullySelectedCount(groups: DupeGroup[], sel: Set<number>): number {
  if (sel.size === 0) return 0;
  let n = 0;
  for (const g of groups) if (fullySelected(g, sel)) n++;
  return n;
}

/** Groups with at least one file for which `match(name, path)` holds; all when there is no matcher. */
export function filterGroups(
  groups: DupeGroup[],
  match: ((...fields: string[]) => boolean) | null,
): DupeGroup[] {
  if (!match) return groups;
  return groups.filter((g) => g.Files.some((f) => match(f.FileName, f.FilePath)));
}

// Natural-order keys of each group's first path, made once per group.
const pathKeys = new WeakMap<DupeGroup, string | null>();

function firstPath(g: DupeGroup): string {
  return g.Files[0]?.FilePath ?? '';
}

function pathKey(g: DupeGroup): string | null {
  let k = pathKeys.get(g);
  if (k === undefined) {
    k = natKeyPath(firstPath(g));
    pathKeys.set(g, k);
  }
  return k;
}

/** A new, stably sorted list; groups that compare equal keep their order. */
export function sortGroups(groups: DupeGroup[], sort: GroupSort): DupeGroup[] {
  const out = groups.slice();
  switch (sort) {
    case 'wasted':
      return out.sort((a, b) => wasted(b) - wasted(a));
    case 'size':
      return out.sort((a, b) => b.FileSize - a.FileSize);
    case 'count':
      return out.sort((a, b) => b.Files.length - a.Files.length || wasted(b) - wasted(a));
    case 'path': {
      // Keys are looked up once per group, not once per comparison.
      const rows = out.map((g) => ({ g, k: pathKey(g), p: firstPath(g) }));
      rows.sort((a, b) => natCmpKeyed(a.k, a.p, b.k, b.p));
      return rows.map((r) => r.g);
    }
  }
  return out;
}

/**
 * The lists after a delete: deleted files leave their groups and the
 * selection, groups with fewer than two files left are dropped, and selected
 * numbers that no longer belong to a listed file are forgotten (the survivor
 * of a dissolved group is no longer a duplicate).
 */
export function dropDeleted(
  groups: DupeGroup[],
  deleted: Set<string>,
  sel: Set<number>,
): { groups: DupeGroup[]; sel: Set<number> } {
  if (deleted.size === 0) return { groups, sel };
  const kept: DupeGroup[] = [];
  const listed = new Set<number>();
  for (const g of groups) {
    const files = g.Files.some((f) => deleted.has(f.FilePath))
      ? g.Files.filter((f) => !deleted.has(f.FilePath))
      : g.Files;
    if (files.length < 2) continue;
    kept.push(files === g.Files ? g : { ...g, Files: files });
    for (const f of files) listed.add(f.FileIndex);
  }
  const left = new Set<number>();
  for (const i of sel) if (listed.has(i)) left.add(i);
  return { groups: kept, sel: left };
}

/** The reason a delete gave for each listed file it kept: the first problem record that names it. */
export function refusals(groups: DupeGroup[], problems: ProblemRecord[]): Map<number, string> {
  const out = new Map<number, string>();
  if (problems.length === 0) return out;
  const byPath = new Map<string, number>();
  for (const g of groups) for (const f of g.Files) byPath.set(f.FilePath, f.FileIndex);
  for (const p of problems) {
    const hit = p.Path ? byPath.get(p.Path) : undefined;
    if (hit !== undefined && !out.has(hit)) out.set(hit, p.Detail);
  }
  return out;
}

/**
 * Makes the path-order keys of `groups[from, to)` ahead of need, so the first
 * sort by path after a search does not have to make 50,000 keys at once.
 */
export function warmPathKeys(groups: DupeGroup[], from: number, to: number): void {
  for (let i = from; i < Math.min(to, groups.length); i++) pathKey(groups[i]);
}
