// The Windows build under Wine (DORVANE_RUNNER=wine, DORVANE_BIN the .exe):
// a real tree scanned through Windows paths (drive letter, backslashes, other
// letter case), names outside ASCII, the duplicate search and a verified
// delete that keeps the last copy.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, mkdirSync, writeFileSync, existsSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startDorvane, windowsBuild, nativePath } from './harness.mjs';

const skip = !windowsBuild && 'runs against the Windows build under Wine (DORVANE_RUNNER=wine)';

function tree(files) {
  const root = mkdtempSync(join(tmpdir(), 'dorvane-win-'));
  for (const [name, content] of Object.entries(files)) {
    mkdirSync(join(root, name, '..'), { recursive: true });
    writeFileSync(join(root, name), content);
  }
  return root;
}

const bytes = (seed, n = 4096) => Buffer.alloc(n, seed);

test('scan, duplicate search and verified delete through Windows paths', { skip }, async () => {
  const root = tree({
    'Filme/Über uns.mp4': bytes(1),
    'Кино/копия.mp4': bytes(1),
    'Backup/映画/Über uns.mp4': bytes(1),
    'Backup/pair.MP4': bytes(7, 10000),
    'pair.mp4': bytes(7, 10000),
    'unique.mp4': bytes(2, 5000),
  });
  const w = (rel) => nativePath(join(root, rel));
  const winRoot = nativePath(root);
  const s = await startDorvane({
    configText: `scan_root: '${winRoot}'\nvalid_extensions: ['.mp4']\nmin_file_size: 0\nverify_full_hash_before_delete: true\n`,
  });
  try {
    const subfolders = (await s.call('GetSubfolders', winRoot)).result;
    assert.deepEqual(subfolders, ['Backup', 'Filme', 'Кино'].map((n) => w(n)).sort());

    // The root in other letter case is the same folder (inside scan_root).
    const scan = (await s.call('StartScan', [winRoot.toUpperCase()], false, true)).result;
    assert.deepEqual(scan.Errors, []);
    assert.match(scan.Message, /^Scan complete\. Added: 6 files/);

    const db = w('Dorvane.db');
    assert.ok(existsSync(join(root, 'Dorvane.db')), 'the index lies in the scanned root');
    const found = (await s.call('StartDBCompare', db)).result;
    assert.match(found.Message, /^Found 2 duplicate groups \(5 files, /);
    const groups = found.Groups.map((g) => g.Files.map((f) => f.FilePath.toLowerCase()).sort());
    assert.deepEqual(groups, [
      [w('Backup/pair.MP4'), w('pair.mp4')].map((p) => p.toLowerCase()).sort(),
      [w('Backup/映画/Über uns.mp4'), w('Filme/Über uns.mp4'), w('Кино/копия.mp4')].map((p) => p.toLowerCase()).sort(),
    ]);
    for (const f of found.Groups.flatMap((g) => g.Files)) {
      assert.match(f.FilePath, /^[A-Z]:\\/, 'paths come back in Windows form');
    }

    // All copies of the three-file group asked for: refused, the group would
    // be gone. Two of them: they go, verified by full hash against the third.
    const three = found.Groups.find((g) => g.Files.length === 3);
    const all = (await s.call('DeleteDBDupeFiles', three.Files.map((f) => f.FileIndex), db)).result;
    assert.equal(all.Deleted.length, 0);
    assert.equal(all.Problems.length, 3);
    assert.match(all.Problems[0], /: refusing to delete the last copy in group #2$/);
    const request = three.Files.slice(0, 2).map((f) => f.FileIndex);
    const r = (await s.call('DeleteDBDupeFiles', request, db)).result;
    assert.deepEqual(r.Problems, []);
    assert.match(r.Summary, /^Deleted 2 files \(full-hash verified: 2/);
    assert.equal(r.Deleted.length, 2);
    const left = three.Files.map((f) => f.FilePath).filter((p) => !r.Deleted.includes(p));
    assert.equal(left.length, 1);
    const onDisk = ['Filme/Über uns.mp4', 'Кино/копия.mp4', 'Backup/映画/Über uns.mp4']
      .filter((rel) => existsSync(join(root, rel)));
    assert.deepEqual(onDisk.map((rel) => w(rel).toLowerCase()), left.map((p) => p.toLowerCase()));
    assert.ok(existsSync(join(root, 'pair.mp4')) && existsSync(join(root, 'Backup/pair.MP4')));
  } finally {
    await s.stop();
    rmSync(root, { recursive: true, force: true });
  }
});
