import { test } from 'node:test';
import assert from 'node:assert/strict';
import { loadModule } from './load.mjs';

const m = await loadModule('tabs/search-model.ts');

const hit = (path, size = 0, created = 0) => ({
  FileName: path.split('/').pop(),
  FilePath: path,
  FileSize: size,
  FileCreated: created ? `t${created}` : '',
  CreatedUnix: created,
});

test('a header click flips the same column and starts others in their natural direction', () => {
  const cases = [
    // [current, clicked, next]
    [{ key: 'name', dir: 1 }, 'size', { key: 'size', dir: -1 }],
    [{ key: 'size', dir: -1 }, 'size', { key: 'size', dir: 1 }],
    [{ key: 'size', dir: 1 }, 'name', { key: 'name', dir: 1 }],
    [{ key: 'name', dir: 1 }, 'name', { key: 'name', dir: -1 }],
    [{ key: 'name', dir: -1 }, 'date', { key: 'date', dir: -1 }],
    [{ key: 'date', dir: -1 }, 'dir', { key: 'dir', dir: 1 }],
  ];
  for (const [cur, clicked, want] of cases) assert.deepEqual(m.nextSort(cur, clicked), want);
});

test('sorting by each column, stable in both directions', () => {
  const h = {
    a10: hit('/p/img10.jpg', 300, 30),
    a9: hit('/p/img9.jpg', 100, 0),
    b1: hit('/q/Img1.jpg', 200, 20),
    c1: hit('/p2/img1.jpg', 100, 10),
    d5: hit('/p10/A.jpg', 100, 0),
  };
  const list = Object.values(h);
  const order = (s) => m.sortHits(list, s).map((x) => Object.keys(h).find((k) => h[k] === x));
  const cases = [
    [{ key: 'name', dir: 1 }, ['d5', 'b1', 'c1', 'a9', 'a10']],
    [{ key: 'name', dir: -1 }, ['a10', 'a9', 'c1', 'b1', 'd5']],
    // same folder by name, folders by number value
    [{ key: 'dir', dir: 1 }, ['a9', 'a10', 'c1', 'd5', 'b1']],
    [{ key: 'size', dir: -1 }, ['a10', 'b1', 'a9', 'c1', 'd5']],
    [{ key: 'size', dir: 1 }, ['a9', 'c1', 'd5', 'b1', 'a10']],
    [{ key: 'date', dir: -1 }, ['a10', 'b1', 'c1', 'a9', 'd5']],
    [{ key: 'date', dir: 1 }, ['a9', 'd5', 'c1', 'b1', 'a10']],
  ];
  for (const [s, want] of cases) assert.deepEqual(order(s), want, JSON.stringify(s));
});

test('filtering within results matches name or path and never changes the results', () => {
  const results = [hit('/urlaub/2023/a.jpg'), hit('/x/b.png'), hit('/x/urlaub.txt')];
  const match = (...fields) => fields.some((f) => /urlaub/i.test(f));
  assert.deepEqual(m.filterHits(results, match), [results[0], results[2]]);
  const all = m.filterHits(results, null);
  assert.deepEqual(all, results);
  assert.notEqual(all, results);
});
