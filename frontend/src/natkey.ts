// Fast natural order for long lists. `natCmp` asks the locale collator for
// every comparison, which costs about a microsecond each: sorting 20,000 names
// that way takes several hundred milliseconds. Here each text is turned once
// into a key whose plain code-unit order equals the collator's order, so a
// sort compares keys with `<`. The per-character weights are read from the
// collator itself when first needed, so the keys follow the same engine.
//
// Only texts made of characters whose weight is known (printable ASCII and
// the accented Latin letters that collate like a plain letter) get a key;
// any other text gets null and is compared with `natCmp`, so the order stays
// exactly the collator's in every case.

import { natCmp } from './format';

// Key code units: separators and symbols, then numbers (their digit count
// after the group base), then letters, each group above the previous one.
const SYM_BASE = 0x100;
const NUM_BASE = 0x1000;
const LETTER_BASE = 0x2000;
// Longer digit runs are left to the collator.
const MAX_DIGITS = 200;

let weights: Map<number, number> | null = null;
// The key character of each code unit below 0x180 ('' when it has none).
let table: string[] | null = null;

function buildWeights(): Map<number, number> {
  const collator = new Intl.Collator(undefined, { numeric: true, sensitivity: 'base' });
  const chars: string[] = [];
  for (let c = 0x20; c < 0x7f; c++) {
    if (c < 0x30 || c > 0x39) chars.push(String.fromCharCode(c));
  }
  chars.sort((a, b) => collator.compare(a, b) || (a < b ? -1 : 1));
  const w = new Map<number, number>();
  let rank = 0;
  let letters = false;
  for (let i = 0; i < chars.length; i++) {
    if (i > 0 && collator.compare(chars[i - 1], chars[i]) !== 0) rank++;
    const isLetter = /[A-Za-z]/.test(chars[i]);
    // Symbols must all come before the letters for the number group to fit
    // between them; any other engine order leaves the work to the collator.
    if (letters && !isLetter) return new Map();
    letters ||= isLetter;
    w.set(chars[i].charCodeAt(0), (isLetter ? LETTER_BASE : SYM_BASE) + rank);
  }
  // Digits themselves must sort above every symbol and below every letter.
  const maxSym = chars.filter((c) => !/[A-Za-z]/.test(c)).pop();
  if (maxSym && collator.compare(maxSym, '0') >= 0) return new Map();
  if (collator.compare('9', 'a') >= 0) return new Map();
  // Accented letters that collate like one plain letter take its weight.
  for (let c = 0xc0; c <= 0x17f; c++) {
    const ch = String.fromCharCode(c);
    const base = ch.normalize('NFD').charAt(0);
    if (/[A-Za-z]/.test(base) && collator.compare(ch, base) === 0) {
      w.set(c, w.get(base.charCodeAt(0))!);
    }
  }
  return w;
}

function keyTable(): string[] {
  weights ??= buildWeights();
  const t: string[] = new Array(0x180).fill('');
  for (const [c, w] of weights) t[c] = String.fromCharCode(w);
  return t;
}

/** The sort key of `s`, or null when only the collator can place it. */
export function natKey(s: string): string | null {
  table ??= keyTable();
  if (weights!.size === 0) return null;
  let key = '';
  const n = s.length;
  let i = 0;
  while (i < n) {
    const c = s.charCodeAt(i);
    if (c >= 0x30 && c <= 0x39) {
      let j = i;
      while (j < n && s.charCodeAt(j) >= 0x30 && s.charCodeAt(j) <= 0x39) j++;
      let k = i;
      while (k < j - 1 && s.charCodeAt(k) === 0x30) k++;
      if (j - k > MAX_DIGITS) return null;
      key += String.fromCharCode(NUM_BASE + (j - k)) + s.slice(k, j);
      i = j;
      continue;
    }
    const w = c < 0x180 ? table[c] : '';
    if (w === '') return null;
    key += w;
    i++;
  }
  return key;
}

/** `natCmp(a, b)`, given the keys of both texts (null: no key). */
export function natCmpKeyed(ka: string | null, a: string, kb: string | null, b: string): number {
  if (ka !== null && kb !== null) {
    if (ka !== kb) return ka < kb ? -1 : 1;
    return a < b ? -1 : a > b ? 1 : 0;
  }
  return natCmp(a, b);
}

function isDigit(c: number): boolean {
  return c >= 0x30 && c <= 0x39;
}

function weightAt(s: string, i: number): string {
  const c = s.charCodeAt(i);
  return c < 0x180 ? table![c] : '';
}

/** Key weight of the digit run of `len` significant digits. */
function runWeight(len: number): number {
  return NUM_BASE + len;
}

/**
 * `natCmp(a, b)` for one-off comparisons of related texts (paths of one
 * group): walks both texts once from their common beginning, weighing
 * characters and digit runs as `natKey` would, without building keys.
 * Anything the weights cannot decide goes to `natCmp`.
 */
export function natCmpFast(a: string, b: string): number {
  if (a === b) return 0;
  table ??= keyTable();
  if (weights!.size === 0) return natCmp(a, b);
  const n = Math.min(a.length, b.length);
  let i = 0;
  while (i < n && a.charCodeAt(i) === b.charCodeAt(i)) i++;
  while (i > 0 && isDigit(a.charCodeAt(i - 1))) i--;
  for (let p = 0; p < i; p++) {
    const c = a.charCodeAt(p);
    if (!isDigit(c) && (c >= 0x180 || table[c] === '')) return natCmp(a, b);
  }
  let p = i;
  let q = i;
  // A mark after the deciding character could combine with it, so a
  // decision stands only when what follows on both sides is known.
  const decided = (r: number, pa: number, qb: number): number =>
    (pa >= a.length || isDigit(a.charCodeAt(pa)) || weightAt(a, pa) !== '') &&
    (qb >= b.length || isDigit(b.charCodeAt(qb)) || weightAt(b, qb) !== '')
      ? r
      : natCmp(a, b);
  while (p < a.length && q < b.length) {
    const ca = a.charCodeAt(p);
    const cb = b.charCodeAt(q);
    const da = isDigit(ca);
    const db = isDigit(cb);
    if (da && db) {
      let ea = p;
      while (ea < a.length && isDigit(a.charCodeAt(ea))) ea++;
      let eb = q;
      while (eb < b.length && isDigit(b.charCodeAt(eb))) eb++;
      let sa = p;
      while (sa < ea - 1 && a.charCodeAt(sa) === 0x30) sa++;
      let sb = q;
      while (sb < eb - 1 && b.charCodeAt(sb) === 0x30) sb++;
      if (ea - sa > MAX_DIGITS || eb - sb > MAX_DIGITS) return natCmp(a, b);
      if (ea - sa !== eb - sb) return decided(ea - sa < eb - sb ? -1 : 1, ea, eb);
      for (; sa < ea; sa++, sb++) {
        const x = a.charCodeAt(sa);
        const y = b.charCodeAt(sb);
        if (x !== y) return decided(x < y ? -1 : 1, ea, eb);
      }
      p = ea;
      q = eb;
      continue;
    }
    if (da || db) {
      // A number weighs above every symbol and below every letter.
      const w = da ? weightAt(b, q) : weightAt(a, p);
      if (w === '') return natCmp(a, b);
      const numFirst = w.charCodeAt(0) > runWeight(MAX_DIGITS);
      const r = da === numFirst ? -1 : 1;
      return decided(r, p + 1, q + 1);
    }
    const wa = weightAt(a, p);
    const wb = weightAt(b, q);
    if (wa === '' || wb === '') return natCmp(a, b);
    if (wa !== wb) return decided(wa < wb ? -1 : 1, p + 1, q + 1);
    p++;
    q++;
  }
  if (p < a.length || q < b.length) {
    // One text is a beginning of the other; the rest must be known too.
    const rest = p < a.length ? a.slice(p) : b.slice(q);
    if (natKey(rest) === null) return natCmp(a, b);
    return p < a.length ? 1 : -1;
  }
  return a < b ? -1 : a > b ? 1 : 0;
}

/** Keys of folders seen before: paths of one archive share few folders. */
const folderKeys = new Map<string, string | null>();

/** `natKey` of a path, reusing the key of its folder part. */
export function natKeyPath(path: string): string | null {
  const cut = Math.max(path.lastIndexOf('/'), path.lastIndexOf('\\')) + 1;
  if (cut <= 0) return natKey(path);
  const dir = path.slice(0, cut);
  let dk = folderKeys.get(dir);
  if (dk === undefined) {
    if (folderKeys.size > 100000) folderKeys.clear();
    dk = natKey(dir);
    folderKeys.set(dir, dk);
  }
  if (dk === null) return null;
  const nk = natKey(path.slice(cut));
  return nk === null ? null : dk + nk;
}
