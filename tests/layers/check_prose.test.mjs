// The prose check of scripts/check-prose.mjs: it must name each line of a page
// module that decides an outcome by the wording of an answer, leave composed
// texts and comments alone, and pass the real page.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { join, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import { checkProse } from '../../scripts/check-prose.mjs';

const here = dirname(fileURLToPath(import.meta.url));

test('the prose check', async (t) => {
  await t.test('names every decision by wording, with its file and line', () => {
    const found = checkProse(join(here, 'fixtures', 'prose'));
    const lines = found.map((f) => f.split(': ')[0]).sort();
    assert.deepEqual(lines, [4, 5, 6, 7, 8, 9, 10].map((n) => `tabs/decides.ts:${n}`).sort(), found.join('\n'));
    assert.ok(found.some((f) => f.includes('takes "path: reason" apart')), found.join('\n'));
  });
  await t.test('the page decides by kind', () => {
    const found = checkProse(join(here, '..', '..', 'frontend', 'src'));
    assert.deepEqual(found, []);
  });
});
