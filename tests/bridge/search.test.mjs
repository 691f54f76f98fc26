// SearchDB over the bridge: the response record as the page reads it, and its
// failures as values (the call itself succeeds). Rows written by a scan come
// with the scanning feature.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { startDorvane } from './harness.mjs';

let s;
before(async () => {
  s = await startDorvane();
});
after(async () => {
  await s.stop();
});

test('a database path without an index is an error and creates nothing', async () => {
  const db = join(s.dir, 'fresh.db');
  for (const [query, regex] of [['', false], ['urlaub 2023 jpg', false], ['^/x', true]]) {
    const res = await s.call('SearchDB', db, query, regex);
    assert.equal(res.status, 200);
    assert.deepEqual(res.result, { Results: [], Total: 0, Truncated: false, Error: `database not found: ${db}` }, query);
  }
  assert.ok(!existsSync(db), 'reading never creates an index');
});

test('failures travel in Error with no results', async () => {
  writeFileSync(join(s.dir, 'x.db'), '');  // an empty file is an empty index
  const cases = [
    { db: join(s.dir, 'x.db'), query: '[abc', regex: true, error: 'invalid regular expression: missing ]: [abc' },
    { db: join(s.dir, 'no', 'such', 'folder', 'x.db'), query: 'a', regex: false,
      error: `database not found: ${join(s.dir, 'no', 'such', 'folder', 'x.db')}` },
    { db: join(s.dir, 'x.db'), query: Array.from({ length: 300 }, (_, i) => 'w' + i).join(' '), regex: false,
      error: 'too many search words: 300 (at most 256)' },
  ];
  for (const c of cases) {
    const res = await s.call('SearchDB', c.db, c.query, c.regex);
    assert.equal(res.status, 200);
    assert.deepEqual(res.result, { Results: [], Total: 0, Truncated: false, Error: c.error });
  }
});

test('wrong argument types are refused before anything runs', async () => {
  const res = await s.call('SearchDB', join(s.dir, 'x.db'), 'a', 'yes');
  assert.equal(res.status, 400);
  assert.equal(res.error, 'argument 3 of SearchDB: expected true or false');
});
