import { test } from 'node:test';
import assert from 'node:assert/strict';
import { loadModule } from './load.mjs';

const m = await loadModule('ignore-list.ts');

test('ignore list: what each entry stands for, and the line over entries that no longer match', () => {
  const kinds = [
    [{ Kind: 'group', Files: 3 }, 'Group of 3'],
    [{ Kind: 'file', Files: 1 }, 'File'],
    [{ Kind: 'similar', Files: 1200 }, '1,200 similar'],
    [{ Kind: 'picture', Files: 1 }, 'Picture'],
  ];
  for (const [e, want] of kinds) assert.equal(m.entryKind(e), want);
  const lines = [
    [0, ''],
    [1, '1 entry no longer matches: its files changed or are gone from the index. '],
    [2, '2 entries no longer match: their files changed or are gone from the index. '],
  ];
  for (const [n, want] of lines) assert.equal(m.staleLine(n), want);
});
