// Deleting by path, copying and moving over real folders through the bridge,
// against an index that the program's own scan built.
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

async function withServer(root, verify, fn) {
  const s = await startDorvane({
    configText: `scan_root: ${root}\nmin_file_size: 0\nverify_full_hash_before_delete: ${verify}\n`,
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
      assert.equal(last.Summary, 'Deleted 1 files (full-hash verified: 0, integrity-only: 1, skipped: 0)');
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
      assert.deepEqual(copied, { Copied: 2, Moved: 0, Skipped: 0, Errors: [], Done: sources });
      assert.deepEqual(readdirSync(archive).sort(), ['x.mp4', 'x_1.mp4', 'y.mp4', 'y_1.mp4']);
      assert.deepEqual(readFileSync(join(archive, 'x_1.mp4')), bytes(4));

      if (shm) {
        const moved = (await s.call('CopyFiles', sources, shm, 'skip', true)).result;
        assert.deepEqual(moved, { Copied: 0, Moved: 2, Skipped: 0, Errors: [], Done: sources });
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
