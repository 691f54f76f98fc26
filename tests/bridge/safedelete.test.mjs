// Deleting by path, from duplicate groups and from a folder comparison, copying
// and moving over real folders through the bridge, against an index that the
// program's own scan built.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, mkdirSync, writeFileSync, existsSync, readFileSync, readdirSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startDorvane, openEvents } from './harness.mjs';

function tree(files) {
  const root = mkdtempSync(join(tmpdir(), 'dorvane-sd-'));
  for (const [name, content] of Object.entries(files)) {
    mkdirSync(join(root, name, '..'), { recursive: true });
    writeFileSync(join(root, name), content);
  }
  return root;
}

const bytes = (seed, n = 4096) => Buffer.alloc(n, seed);

async function withServer(root, verify, fn, extra = '') {
  const s = await startDorvane({
    configText: `scan_root: ${root}\nmin_file_size: 0\nverify_full_hash_before_delete: ${verify}\n${extra}`,
  });
  try {
    await fn(s);
  } finally {
    await s.stop();
  }
}

test('DeleteFilesByPaths proves, keeps and refuses on a scanned archive', async () => {
  const root = tree({
    'a/clip.mp4': bytes(1),
    'b/clip.mp4': bytes(1),
    'unique.mp4': bytes(2, 5000),
    'grown.mp4': bytes(3),
  });
  try {
    await withServer(root, true, async (s) => {
      const scan = await s.call('StartScan', [root], false, true);
      assert.equal(scan.status, 200);
      assert.deepEqual(scan.result.Errors, []);
      const db = join(root, 'Dorvane.db');
      writeFileSync(join(root, 'grown.mp4'), bytes(3, 4097));

      // What the Search tab's question says before a delete: which files have no copy that stays.
      const without = async (names, at = db) => (await s.call('PathsWithoutCopy', names.map((n) => join(root, n)), at)).result;
      assert.deepEqual(await without(['a/clip.mp4', 'unique.mp4']), { WithoutCopy: [join(root, 'unique.mp4')], Error: '' });
      // Each clip is the other's only copy: selected together, neither has one left.
      assert.deepEqual((await without(['a/clip.mp4', 'b/clip.mp4'])).WithoutCopy, [join(root, 'a/clip.mp4'), join(root, 'b/clip.mp4')]);
      assert.deepEqual(await without([]), { WithoutCopy: [], Error: '' });
      const missing = join(root, 'none.db');
      assert.deepEqual(await without(['a/clip.mp4'], missing), { WithoutCopy: [], Error: `database not found: ${missing}` });
      assert.ok(!existsSync(missing));

      const refused = (await s.call('DeleteFilesByPaths', [join(root, 'a/clip.mp4')], '')).result;
      assert.equal(refused.Message, 'Deletion refused: full-hash verification is enabled but no database is selected');
      assert.ok(existsSync(join(root, 'a/clip.mp4')));

      const events = openEvents(s);
      await events.ready;
      const paths = ['a/clip.mp4', 'unique.mp4', 'grown.mp4'].map((p) => join(root, p));
      const r = (await s.call('DeleteFilesByPaths', paths, db)).result;
      assert.equal(r.Summary, 'Deleted 2 files (full-hash verified: 1, integrity-only: 1, skipped: 1)');
      assert.deepEqual(r.Deleted, paths.slice(0, 2));
      assert.deepEqual(r.Problems, [`${paths[2]}: file size changed since scan (4097 != 4096)`]);
      assert.ok(!existsSync(paths[0]) && !existsSync(paths[1]));
      assert.ok(existsSync(join(root, 'b/clip.mp4')) && existsSync(paths[2]));
      await events.waitFor((e) => e.name === 'verify-progress' && e.args[0] === 3 && e.args[1] === 3);
      await events.close();

      // The last copy now has no copy left: integrity-only, as the search tab allows.
      const last = (await s.call('DeleteFilesByPaths', [join(root, 'b/clip.mp4')], db)).result;
      assert.equal(last.Summary, 'Deleted 1 file (full-hash verified: 0, integrity-only: 1, skipped: 0)');
    });
  } finally {
    rmSync(root, { recursive: true, force: true });
  }
});

test('CheckFileConflicts and CopyFiles within and across file systems', async () => {
  const root = tree({
    'import/x.mp4': bytes(4),
    'import/y.mp4': bytes(5),
    'archive/x.mp4': bytes(6),
  });
  const shm = existsSync('/dev/shm') ? mkdtempSync('/dev/shm/dorvane-sd-') : null;
  try {
    await withServer(root, true, async (s) => {
      const sources = ['x.mp4', 'y.mp4'].map((n) => join(root, 'import', n));
      const archive = join(root, 'archive');
      assert.deepEqual((await s.call('CheckFileConflicts', sources, archive)).result, ['x.mp4']);

      const unknown = (await s.call('CopyFiles', sources, archive, 'merge', false)).result;
      assert.deepEqual(unknown.Errors, ['Unknown conflict action: merge']);
      assert.equal(unknown.Copied, 1);

      const copied = (await s.call('CopyFiles', sources, archive, 'rename', false)).result;
      // y was copied by the call before, so both names are taken now.
      assert.deepEqual(copied, { Copied: 2, Moved: 0, Skipped: 0, Errors: [], Done: sources, Stopped: false });
      assert.deepEqual(readdirSync(archive).sort(), ['x.mp4', 'x_1.mp4', 'y.mp4', 'y_1.mp4']);
      assert.deepEqual(readFileSync(join(archive, 'x_1.mp4')), bytes(4));

      if (shm) {
        const moved = (await s.call('CopyFiles', sources, shm, 'skip', true)).result;
        assert.deepEqual(moved, { Copied: 0, Moved: 2, Skipped: 0, Errors: [], Done: sources, Stopped: false });
        assert.ok(!existsSync(sources[0]) && !existsSync(sources[1]));
        assert.deepEqual(readFileSync(join(shm, 'y.mp4')), bytes(5));
        assert.ok(!readdirSync(shm).some((n) => n.startsWith('.dorvane-copy-')));
      }
    });
  } finally {
    rmSync(root, { recursive: true, force: true });
    if (shm) rmSync(shm, { recursive: true, force: true });
  }
});

test('DeleteDBDupeFiles after a scan and a duplicate search keeps the last copy of every group', async () => {
  const root = tree({
    'a/clip.mp4': bytes(1),
    'b/clip.mp4': bytes(1),
    'c/clip.mp4': bytes(1),
    'x/pair.mp4': bytes(7, 10000),
    'y/pair.mp4': bytes(7, 10000),
    'unique.mp4': bytes(2, 5000),
  });
  const p = (name) => join(root, name);
  try {
    await withServer(root, true, async (s) => {
      const scan = await s.call('StartScan', [root], false, true);
      assert.deepEqual(scan.result.Errors, []);
      const db = join(root, 'Dorvane.db');
      const found = (await s.call('StartDBCompare', db)).result;
      assert.match(found.Message, /^Found 2 duplicate groups \(5 files, /);
      // The pair frees 10,000 bytes, the three clips 8,192: the pair is group #1.
      assert.deepEqual(found.Groups.map((g) => g.Files.map((f) => f.FilePath)), [
        [p('x/pair.mp4'), p('y/pair.mp4')],
        [p('a/clip.mp4'), p('b/clip.mp4'), p('c/clip.mp4')],
      ]);
      const number = Object.fromEntries(found.Groups.flatMap((g) => g.Files.map((f) => [f.FilePath, f.FileIndex])));

      const events = openEvents(s);
      await events.ready;
      const request = ['a/clip.mp4', 'x/pair.mp4', 'y/pair.mp4', 'b/clip.mp4'].map((n) => number[p(n)]);
      const r = (await s.call('DeleteDBDupeFiles', request, db)).result;
      assert.equal(r.Summary, 'Deleted 2 files (full-hash verified: 2, skipped: 2)');
      assert.deepEqual(r.Problems, [
        `${p('x/pair.mp4')}: refusing to delete the last copy in group #1`,
        `${p('y/pair.mp4')}: refusing to delete the last copy in group #1`,
      ]);
      assert.deepEqual(r.Deleted, [p('a/clip.mp4'), p('b/clip.mp4')]);
      assert.ok(!existsSync(p('a/clip.mp4')) && !existsSync(p('b/clip.mp4')));
      for (const kept of ['c/clip.mp4', 'x/pair.mp4', 'y/pair.mp4']) assert.ok(existsSync(p(kept)), kept);
      await events.waitFor((e) => e.name === 'verify-progress' && e.args[0] === 4 && e.args[1] === 4);
      await events.close();

      // The rows of the deleted files went with them: a new search finds one group.
      const again = (await s.call('StartDBCompare', db)).result;
      assert.match(again.Message, /^Found 1 duplicate group \(2 files, /);

      // Verification off: the kept copy must still be on disk.
      assert.equal((await s.call('SetVerifyBeforeDelete', false)).status, 200);
      rmSync(p('y/pair.mp4'));
      const x = again.Groups[0].Files.find((f) => f.FilePath === p('x/pair.mp4')).FileIndex;
      const off = (await s.call('DeleteDBDupeFiles', [x, 999], db)).result;
      // Unknown numbers are reported first, before the groups are decided.
      assert.equal(off.Message,
        `Deleted 0 files (skipped: 2) | index 999 not found; ${p('x/pair.mp4')}: no remaining copy of group #1 found on disk`);
      assert.ok(existsSync(p('x/pair.mp4')));
    });
  } finally {
    rmSync(root, { recursive: true, force: true });
  }
});

test('DeleteFiles after a folder comparison deletes only proven new files', async () => {
  const near = Buffer.concat([bytes(3, 8192), Buffer.from([1])]);
  const nearChanged = Buffer.concat([bytes(3, 8192), Buffer.from([2])]);
  const root = tree({
    'archive/clip.mp4': bytes(1),
    'archive/near.mp4': near,
    'archive/d1/x.mp4': bytes(9),
    'archive/d2/x.mp4': bytes(9),
    'import/clip.mp4': bytes(1),
    'import/sub/clip.mp4': bytes(1),
    'import/near.mp4': nearChanged,
  });
  const p = (name) => join(root, name);
  try {
    await withServer(root, true, async (s) => {
      const scan = await s.call('StartScan', [p('archive')], false, true);
      assert.deepEqual(scan.result.Errors, []);
      const db = join(root, 'Dorvane.db');
      const cmp = (await s.call('StartCompare', db, p('import'), true)).result;
      assert.match(cmp.Message, /^Found 3 duplicates, 0 unique files/);
      const pair = (n, e) => cmp.Duplicates.find((d) => d.NewFilePath === p(n) && d.ExistFilePath === p(e)).Index;

      const events = openEvents(s);
      await events.ready;
      const request = [pair('import/clip.mp4', 'archive/clip.mp4'), pair('import/near.mp4', 'archive/near.mp4'),
        pair('import/sub/clip.mp4', 'archive/clip.mp4'), cmp.Duplicates.length];
      const r = (await s.call('DeleteFiles', request, db)).result;
      assert.equal(r.Summary, 'Deleted 2 files (full-hash verified: 2, skipped: 2)');
      assert.deepEqual(r.Problems, [
        `${p('import/near.mp4')}: full-hash mismatch: files are not identical`,
        `index ${cmp.Duplicates.length} out of range`,
      ]);
      assert.deepEqual(r.Deleted, [p('import/clip.mp4'), p('import/sub/clip.mp4')]);
      assert.ok(existsSync(p('archive/clip.mp4')) && existsSync(p('import/near.mp4')));
      await events.waitFor((e) => e.name === 'verify-progress' && e.args[0] === 4 && e.args[1] === 4);
      await events.close();

      // The archive compared with itself: its two copies are each other's
      // reference, so neither may go, with or without verification.
      const inside = (await s.call('StartCompare', db, p('archive'), true)).result;
      const both = inside.Duplicates.filter((d) => d.NewFilePath.endsWith('/x.mp4')).map((d) => d.Index);
      assert.equal(both.length, 2);
      for (const verify of [true, false]) {
        assert.equal((await s.call('SetVerifyBeforeDelete', verify)).status, 200);
        const refused = (await s.call('DeleteFiles', both, db)).result;
        assert.deepEqual(refused.Deleted, [], `verify ${verify}`);
        assert.deepEqual(refused.Problems.map((t) => t.endsWith('is also selected for deletion')), [true, true]);
        assert.ok(existsSync(p('archive/d1/x.mp4')) && existsSync(p('archive/d2/x.mp4')));
      }
    }, 'hash_chunk_size: 4096\n');
  } finally {
    rmSync(root, { recursive: true, force: true });
  }
});
