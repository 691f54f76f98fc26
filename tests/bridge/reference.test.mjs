// Reference folders over the bridge: whatever a request names, a file in a
// reference folder is never deleted, moved into the quarantine or replaced,
// and the duplicate search marks it so that the page's rules leave it alone.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, mkdirSync, writeFileSync, existsSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startDorvane } from './harness.mjs';

function tree(files) {
  const root = mkdtempSync(join(tmpdir(), 'dorvane-ref-'));
  for (const [name, content] of Object.entries(files)) {
    mkdirSync(join(root, name, '..'), { recursive: true });
    writeFileSync(join(root, name), content);
  }
  return root;
}

const bytes = (seed, n = 4096) => Buffer.alloc(n, seed);

async function withServer(root, extra, fn) {
  const s = await startDorvane({ configText: `scan_root: ${root}\nmin_file_size: 0\n${extra}` });
  try {
    await fn(s);
  } finally {
    await s.stop();
  }
}

for (const verify of [true, false]) {
  test(`a request naming a reference file is refused, with verification ${verify ? 'on' : 'off'}`, async () => {
    const root = tree({ 'ref/clip.mp4': bytes(1), 'a/clip.mp4': bytes(1), 'b/clip.mp4': bytes(1), 'ref/solo.mp4': bytes(2) });
    const ref = join(root, 'ref');
    try {
      await withServer(root, `verify_full_hash_before_delete: ${verify}\nreference_folders: [${ref}/]\n`, async (s) => {
        assert.equal((await s.call('StartScan', [root], false, true)).status, 200);
        const db = join(root, 'Dorvane.db');
        const found = (await s.call('StartDBCompare', db)).result;
        assert.equal(found.Groups.length, 1);
        const files = found.Groups[0].Files;
        const marked = Object.fromEntries(files.map((f) => [f.FilePath, f.Reference]));
        assert.deepEqual(marked, { [join(root, 'a/clip.mp4')]: false, [join(root, 'b/clip.mp4')]: false, [join(ref, 'clip.mp4')]: true });

        // Every file of the group named, the reference first: the reference is
        // refused and stays the group's copy, so the other two may go.
        const order = [join(ref, 'clip.mp4'), join(root, 'a/clip.mp4'), join(root, 'b/clip.mp4')];
        const idx = order.map((p) => files.find((f) => f.FilePath === p).FileIndex);
        const r = (await s.call('QuarantineDBDupeFiles', idx.slice(0, 1), db, order.slice(0, 1))).result;
        assert.deepEqual(r.Deleted, []);
        assert.deepEqual(r.Problems, [`${order[0]}: refusing to move to the quarantine a file in the reference folder ${ref}`]);
        for (const how of ['link', 'clone']) {
          const x = (await s.call('ReplaceDBDupeFiles', idx.slice(0, 1), db, order.slice(0, 1), how)).result;
          assert.deepEqual(x.Deleted, [], how);
          assert.deepEqual(x.Problems, [`${order[0]}: refusing to replace a file in the reference folder ${ref}`], how);
        }
        const d = (await s.call('DeleteDBDupeFiles', idx, db, order)).result;
        assert.deepEqual(d.Problems, [`${order[0]}: refusing to delete a file in the reference folder ${ref}`]);
        assert.deepEqual(d.Deleted, order.slice(1));
        assert.deepEqual(readFileSync(order[0]), bytes(1));

        // By path (the Search tab), deleting and moving: refused alike.
        for (const method of ['DeleteFilesByPaths', 'QuarantineFilesByPaths']) {
          const p = (await s.call(method, [join(ref, 'solo.mp4')], db)).result;
          assert.equal(p.Deleted.length, 0, method);
          assert.match(p.Problems[0], /refusing to .* a file in the reference folder/, method);
          assert.ok(existsSync(join(ref, 'solo.mp4')), method);
        }
      });
    } finally {
      rmSync(root, { recursive: true, force: true });
    }
  });
}

test('the Scan tab sets and clears a reference folder; a relative one is refused', async () => {
  const root = tree({ 'ref/x.mp4': bytes(1) });
  try {
    await withServer(root, '', async (s) => {
      const ref = join(root, 'ref');
      assert.deepEqual(await s.call('SetReferenceFolder', ref, true), { status: 200, result: null });
      assert.deepEqual((await s.call('GetConfig')).result.ReferenceFolders, [ref]);
      // Set twice, it is listed once; its text is in the file the Config tab shows.
      await s.call('SetReferenceFolder', ref + '/', true);
      assert.deepEqual((await s.call('GetConfig')).result.ReferenceFolders, [ref + '/']);
      assert.match((await s.call('LoadConfigText')).result, /reference_folders:\n  - .*ref\//);
      await s.call('SetReferenceFolder', ref, false);
      assert.deepEqual((await s.call('GetConfig')).result.ReferenceFolders, []);
      const bad = await s.call('SetReferenceFolder', 'ref', true);
      assert.equal(bad.error, 'reference_folders must list absolute folders (ref is relative)');
      assert.deepEqual((await s.call('GetConfig')).result.ReferenceFolders, []);
    });
  } finally {
    rmSync(root, { recursive: true, force: true });
  }
});
