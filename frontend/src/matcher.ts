// The word-and-wildcard matcher of the group filter and of searching within
// results: the same word rules as the backend's search, so a filter never
// disagrees with the search that produced the list. Pure; no DOM.

export type Matcher = (...fields: string[]) => boolean;

/** A word with `*` (any run) and `?` (one character); everything else literal. */
function wordPattern(word: string): RegExp {
  let src = '';
  for (const ch of word) {
    if (ch === '*') src += '[\\s\\S]*';
    else if (ch === '?') src += '[\\s\\S]';
    else src += ch.replace(/[.*+?^${}()|[\]\\/]/g, '\\$&');
  }
  return new RegExp(src, 'iu');
}

/**
 * A predicate over any number of text fields, or null for an empty query
 * (no filtering). Word mode: every word must occur in at least one field.
 * Expression mode: the expression must occur in one field, letter case
 * counting unless it starts with (?i), as in the backend's search; an invalid
 * expression throws, and the caller reports it.
 */
export function makeMatcher(query: string, regex: boolean): Matcher | null {
  const q = (query ?? '').trim();
  if (q === '') return null;
  if (regex) {
    const folded = q.startsWith('(?i)');
    const re = new RegExp(folded ? q.slice(4) : q, folded ? 'i' : '');
    return (...fields) => fields.some((f) => re.test(f ?? ''));
  }
  const words = q.split(/\s+/).map(wordPattern);
  return (...fields) => words.every((w) => fields.some((f) => w.test(f ?? '')));
}
