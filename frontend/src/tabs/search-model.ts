// The hits of the Search tab as plain data: their order by column, the
// direction a header click chooses, and filtering within the results.
// No DOM access, so the unit tests load this module in node.

import { dirOf } from '../format';
import { natCmpKeyed, natKey, natKeyPath } from '../natkey';

export interface Hit {
  Index?: number;
  FileName: string;
  FilePath: string;
  FileSize: number;
  FileSizeStr?: string;
  /** Creation time as display text, empty when unknown. */
  FileCreated: string;
  /** Creation time in seconds since 1970, 0 when unknown. */
  CreatedUnix: number;
}

export type SortKey = 'name' | 'dir' | 'size' | 'date';
export interface Sort {
  key: SortKey;
  /** 1 ascending, -1 descending. */
  dir: 1 | -1;
}

/** The sort after a click on a header: the same column flips, another starts in its natural direction. */
export function nextSort(cur: Sort, clicked: SortKey): Sort {
  if (cur.key === clicked) return { key: clicked, dir: cur.dir === 1 ? -1 : 1 };
  return { key: clicked, dir: clicked === 'size' || clicked === 'date' ? -1 : 1 };
}

// Natural-order keys, made once per hit and column.
interface Keys {
  name?: string | null;
  dir?: string;
  dirKey?: string | null;
}
const keys = new WeakMap<Hit, Keys>();

function keysOf(h: Hit): Keys {
  let k = keys.get(h);
  if (!k) {
    k = {};
    keys.set(h, k);
  }
  return k;
}

function nameKey(h: Hit): string | null {
  const k = keysOf(h);
  if (k.name === undefined) k.name = natKey(h.FileName ?? '');
  return k.name;
}

function dirKey(h: Hit): { dir: string; key: string | null } {
  const k = keysOf(h);
  if (k.dir === undefined) {
    k.dir = dirOf(h.FilePath ?? '');
    k.dirKey = natKeyPath(k.dir);
  }
  return { dir: k.dir, key: k.dirKey ?? null };
}

/** A new list in the given order; hits that compare equal keep their order in either direction. */
export function sortHits(hits: Hit[], sort: Sort): Hit[] {
  const d = sort.dir;
  const out = hits.slice();
  switch (sort.key) {
    case 'name':
    case 'dir': {
      // Keys are looked up once per hit, not once per comparison.
      const rows = out.map((h) => {
        const dk = sort.key === 'dir' ? dirKey(h) : { dir: '', key: '' };
        return { h, n: h.FileName ?? '', nk: nameKey(h), d: dk.dir, dk: dk.key };
      });
      rows.sort(
        (a, b) => d * (natCmpKeyed(a.dk, a.d, b.dk, b.d) || natCmpKeyed(a.nk, a.n, b.nk, b.n)),
      );
      return rows.map((r) => r.h);
    }
    case 'size':
      return out.sort((a, b) => d * ((a.FileSize ?? 0) - (b.FileSize ?? 0)));
    case 'date':
      return out.sort((a, b) => d * ((a.CreatedUnix || 0) - (b.CreatedUnix || 0)));
  }
  return out;
}

/** The results whose name or path matches; all of them when there is no matcher. */
export function filterHits(results: Hit[], match: ((...fields: string[]) => boolean) | null): Hit[] {
  return match ? results.filter((h) => match(h.FileName, h.FilePath)) : results.slice();
}
