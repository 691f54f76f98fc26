import { test } from 'node:test';
import assert from 'node:assert/strict';
import { loadModule } from './load.mjs';

const nk = await loadModule('natkey.ts');
const { natCmp } = await loadModule('format.ts');

// Deterministic pseudo-random texts over an alphabet that mixes symbols,
// digits (also leading zeros), both letter cases, accented letters and
// characters without a key.
function texts(seed, count, prefixes) {
  const alpha = " _-.,;:!?'\"()[]{}@*/\\&#%`^+<=>|~$0001234567899aAbBzZüÜéÉæßД\u0301";
  let x = seed;
  const rnd = (n) => {
    x = (x * 1103515245 + 12345) % 2147483648;
    return x % n;
  };
  const out = [];
  for (let i = 0; i < count; i++) {
    let s = prefixes[rnd(prefixes.length)];
    const n = 1 + rnd(9);
    for (let j = 0; j < n; j++) s += alpha[rnd(alpha.length)];
    out.push(s);
  }
  return out;
}

test('keyed comparisons order texts exactly like natCmp', () => {
  const prefixes = ['', '/a/b/', '/a/B/', 'C:\\Fotos\\', '/p/12', '/p/1', '/ü/', 'IMG_0'];
  const list = texts(7, 4000, prefixes);
  // Neighbours that share a long beginning, as the paths of one group do.
  for (let i = 0; i < 1000; i++) list.push(list[i] + list[i + 1], list[i] + list[i + 2]);
  const keys = list.map(nk.natKey);
  let compared = 0;
  for (let i = 0; i + 1 < list.length; i++) {
    const [a, b] = [list[i], list[i + 1]];
    const want = Math.sign(natCmp(a, b));
    assert.equal(Math.sign(nk.natCmpKeyed(keys[i], a, keys[i + 1], b)), want, `keyed ${a} | ${b}`);
    assert.equal(Math.sign(nk.natCmpFast(a, b)), want, `fast ${a} | ${b}`);
    const [pa, pb] = [nk.natKeyPath(a), nk.natKeyPath(b)];
    assert.equal(pa, keys[i], `path key ${a}`);
    assert.equal(Math.sign(nk.natCmpKeyed(pa, a, pb, b)), want, `path keyed ${a} | ${b}`);
    compared++;
  }
  assert.ok(keys.filter((k) => k !== null).length > 1000, 'most texts get a key');
  assert.ok(compared > 0);
});

test('natural order cases', () => {
  const cases = [
    // [a, b, sign of natCmp(a, b)]
    ['Photo2.jpg', 'Photo10.jpg', -1],
    ['photo10.jpg', 'Photo2.jpg', 1],
    ['img9', 'img10', -1],
    ['a', 'A', 1], // equal but for case: code units decide
    ['Über', 'uber', 1], // accents count only in the tie-break
    ['Über', 'ubes', -1],
    ['x007', 'x7', -1],
    ['x 1', 'x_1', -1],
    ['/a/b/c', '/a/b/c', 0],
  ];
  for (const [a, b, want] of cases) {
    assert.equal(Math.sign(natCmp(a, b)), want, `natCmp ${a} ${b}`);
    assert.equal(Math.sign(nk.natCmpFast(a, b)), want, `fast ${a} ${b}`);
    assert.equal(Math.sign(nk.natCmpKeyed(nk.natKey(a), a, nk.natKey(b), b)), want, `keyed ${a} ${b}`);
  }
  assert.equal(nk.natKey('Д'), null);
  assert.equal(nk.natKey('e\u0301'), null);
});
