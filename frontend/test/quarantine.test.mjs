import { test } from 'node:test';
import assert from 'node:assert/strict';
import { loadModule } from './load.mjs';

const q = await loadModule('tabs/quarantine-model.ts');
const r = await loadModule('results.ts');

const item = (Id, FileSize) => ({ Id, OriginalPath: `/r/f${Id}`, HeldPath: `/r/Dorvane-Quarantine/f${Id}`, FileSize, QuarantinedAt: 0, QuarantinedAtStr: '' });

test('quarantine listing: totals of all and of a selection, the held line, the emptying question', () => {
  const items = [item(7, 3 * 1024 * 1024), item(5, 1024), item(2, 512)];
  const cases = [
    // [ids or undefined for all, count, bytes]
    [undefined, 3, 3 * 1024 * 1024 + 1536],
    [new Set([5, 2]), 2, 1536],
    [new Set([99]), 0, 0],
    [new Set(), 0, 0],
  ];
  for (const [ids, count, bytes] of cases) assert.deepEqual(q.totals(items, ids), { count, bytes });
  assert.equal(q.heldText(0, 0), 'The quarantine is empty.');
  assert.equal(q.heldText(3, 3 * 1024 * 1024 + 1536), '3 files held  ·  3.00 MB');
  assert.equal(q.emptyQuestion(1, 512), '1 file (512 B) held in the quarantine will be deleted from disk. This cannot be undone.');
  // After a restore only ids still listed stay selected.
  assert.deepEqual([...q.keepListed(new Set([2, 9, 7]), items)], [2, 7]);
});

test('the folder a held file came from is shown below the scan root', () => {
  const cases = [
    // [original path, root, shown]
    ['/srv/a/Filme/2019/x.mkv', '/srv/a', 'Filme/2019'],
    ['/srv/a/Filme/2019/x.mkv', '/srv/a/', 'Filme/2019'],
    ['/srv/a/x.mkv', '/srv/a', '(scan root)'],
    // Another folder that only starts like the root is outside it.
    ['/srv/ab/x.mkv', '/srv/a', '/srv/ab'],
    ['D:\\Archiv\\Fotos\\x.jpg', 'D:\\Archiv', 'Fotos'],
    ['/srv/a/x.mkv', '', '/srv/a'],
  ];
  for (const [orig, root, want] of cases) assert.equal(q.folderInRoot(orig, root), want, `${orig} in ${root}`);
});

test('the configured default is the red button; anything unknown means delete', () => {
  const cases = [
    // [configured value, class of Delete, class of Move to quarantine]
    ['delete', 'danger', ''],
    ['quarantine', '', 'danger'],
    [undefined, 'danger', ''],
    ['Quarantine', 'danger', ''],
  ];
  for (const [v, del, quar] of cases) {
    const def = r.parseAction(v);
    assert.equal(r.actionClass('delete', def), del, String(v));
    assert.equal(r.actionClass('quarantine', def), quar, String(v));
  }
  // The red button names the count.
  assert.deepEqual(r.removeLabels(0, 'delete'), { delete: 'Delete', quarantine: 'Move to quarantine' });
  assert.deepEqual(r.removeLabels(1, 'delete'), { delete: 'Delete 1 file', quarantine: 'Move to quarantine' });
  assert.deepEqual(r.removeLabels(3, 'quarantine'), { delete: 'Delete', quarantine: 'Move 3 files to quarantine' });
});

test('the question before a move to the quarantine says where the files go and that they can come back', () => {
  assert.equal(
    r.removeQuestion('quarantine', 2, 2048, 'A note.', false),
    '2 files (2.00 KB) will be moved to the quarantine folder at the top of the scan root. ' +
      'They can be put back from the Info tab until the quarantine is emptied. ' +
      'The space is freed only when the quarantine is emptied.\n\nA note.\n\n' +
      'Full-hash verification is off: files are compared only by size and the first hash chunk.',
  );
  assert.equal(
    r.removeQuestion('quarantine', 1, 1024, undefined, true),
    '1 file (1.00 KB) will be moved to the quarantine folder at the top of the scan root. ' +
      'It can be put back from the Info tab until the quarantine is emptied. ' +
      'The space is freed only when the quarantine is emptied.',
  );
});
