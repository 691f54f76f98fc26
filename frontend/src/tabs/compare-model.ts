// The state of the Compare folder tab and the pure functions over it; no
// DOM, so the unit tests load this module directly. The Info tab reads the
// selection through selectedPairIndexes.

import type { DuplicateInfo, FileRecord } from '../bridge';
import { dirOf } from '../format';
import { insideTest } from './dbdupes-model';

/** A database copy of a compared file. */
export interface DupeRef {
  path: string;
  name: string;
}

/** One compared file that the database already holds, with every copy found. */
export interface DupeEntry {
  path: string;
  name: string;
  size: number;
  /** The pair position that `DeleteFiles` and `GetInfoStats` name. */
  index: number;
  refs: DupeRef[];
}

export type CompareView = 'dupes' | 'unique';

export const PAGE_SIZE = 100;

/**
 * Why "Move to quarantine" cannot act on the compared files, or '' when it
 * can: the quarantine takes only files below the scan root, the folder of the
 * index, so a compared folder outside it would be refused file by file.
 */
export function quarantineOffReason(dbPath: string, folder: string): string {
  if (!dbPath || !folder) return '';
  const root = dirOf(dbPath);
  // A name below the folder: the folder itself may be the root.
  if (insideTest(root)(folder + '/x')) return '';
  return `Move to quarantine is off: the quarantine holds only files below the scan root ${root}, and this folder is outside it.`;
}

export const compareState = {
  dupes: [] as DupeEntry[],
  unique: [] as FileRecord[],
  view: 'dupes' as CompareView,
  page: 0,
  /** Selected paths of the current view, in the order they were selected. */
  sel: new Set<string>(),
  ran: false,
};

/**
 * One entry per compared file, in order of first appearance; name, size and
 * pair index from its first pair, every pair's database copy appended.
 * Paths are compared exactly: on a case-sensitive system a.jpg and A.jpg are
 * two files.
 */
export function groupDupes(pairs: DuplicateInfo[]): DupeEntry[] {
  const byPath = new Map<string, DupeEntry>();
  const out: DupeEntry[] = [];
  for (const p of pairs) {
    let e = byPath.get(p.NewFilePath);
    if (!e) {
      e = { path: p.NewFilePath, name: p.NewFileName, size: p.NewFileSize, index: p.Index, refs: [] };
      byPath.set(p.NewFilePath, e);
      out.push(e);
    }
    e.refs.push({ path: p.ExistFilePath, name: p.ExistFileName });
  }
  return out;
}

/** The pair positions of the selected "already in database" entries (for the Info figures). */
export function selectedPairIndexes(): number[] {
  if (compareState.view !== 'dupes') return [];
  return compareState.dupes.filter((e) => compareState.sel.has(e.path)).map((e) => e.index);
}

/** Folder part of a path whose last element the backend named. */
export function folderOf(path: string, name: string): string {
  if (name && path.length > name.length && path.endsWith(name)) {
    const sep = path[path.length - name.length - 1];
    if (sep === '/' || sep === '\\') {
      const dir = path.slice(0, path.length - name.length - 1);
      return dir === '' ? path.slice(0, 1) : dir;
    }
  }
  const i = Math.max(path.lastIndexOf('/'), path.lastIndexOf('\\'));
  return i <= 0 ? path : path.slice(0, i);
}

