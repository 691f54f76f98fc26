// Folder comparison and duplicate groups over the bridge, against an archive
// scanned through the bridge into a real index.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { startDorvane, openEvents } from './harness.mjs';

function put(root, rel, byte, size) {
  const p = join(root, rel);
  mkdirSync(join(p, '..'), { recursive: true });
  writeFileSync(p, Buffer.alloc(size, byte));
  return p;
}

async function scannedArchive(s) {
  const root = join(s.dir, 'archive');
  const f = {
    a1: put(root, '2023/a.mp4', 'A', 5000),
    b: put(root, '2023/b.mp4', 'B', 5000), // same size as a, other content
    a2: put(root, '2024/x/a-copy.mp4', 'A', 5000),
    a3: put(root, '2024/a-again.mp4', 'A', 5000),
    c1: put(root, '2024/c.mp4', 'C', 15000),
    c2: put(root, 'old/c.mp4', 'C', 15000),
    lone: put(root, 'old/lone.mp4', 'L', 7000),
  };
  put(root, 'old/skip.txt', 'A', 5000);
  const saved = await s.call(
    'SaveConfigText',
    `scan_root: ${root}\nvalid_extensions: [.mp4, .jpg]\nmin_file_size: 100\nhash_workers: 2\n`,
  );
  assert.equal(saved.status, 200, JSON.stringify(saved));
  // Hashes are left to the comparison and the duplicate search.
  const scan = await s.call(
    'StartScan', [join(root, '2023'), join(root, '2024'), join(root, 'old')], false, false);
  assert.match(scan.result.Message, /^Scan complete\. Added: 7 files/);
  return { root, db: join(root, 'Dorvane.db'), f };
}

test('a camera import lists stored files with their archive copies and the new ones', async () => {
  const s = await startDorvane();
  const ev = openEvents(s);
  try {
    await ev.ready;
    const { db, f } = await scannedArchive(s);
    const imp = join(s.dir, 'camera', 'DCIM');
    const i1 = put(imp, 'IMG_0001.MP4', 'A', 5000);
    const i2 = put(imp, 'IMG_0002.mp4', 'N', 5000); // new content, stored size
    const i3 = put(imp, 'IMG_0003.jpg', 'C', 15000);
    const i4 = put(imp, 'IMG_0004.mp4', 'Z', 999); // size not stored
    put(imp, 'thumbs/IMG_0001.jpg', 'A', 5000); // below the folder

    const r = (await s.call('StartCompare', db, imp, false)).result;
    assert.match(r.Message, /^Found 5 duplicates, 2 unique files \(/);
    const pairs = r.Duplicates.map((d) => [d.Index, d.NewFilePath, d.ExistFilePath]);
    // Stored copies in index order: the scan wrote each folder's files in turn.
    const aCopies = pairs.filter((p) => p[1] === i1).map((p) => p[2]);
    assert.deepEqual(new Set(aCopies), new Set([f.a1, f.a2, f.a3]));
    const cCopies = pairs.filter((p) => p[1] === i3).map((p) => p[2]);
    assert.deepEqual(new Set(cCopies), new Set([f.c1, f.c2]));
    assert.deepEqual(pairs.map((p) => p[0]), [0, 1, 2, 3, 4]);
    for (const d of r.Duplicates) {
      assert.equal(d.Hash.length, 8);
      assert.equal(d.NewFileSize, d.ExistFileSize);
      assert.equal(d.NewFileName, d.NewFilePath.split('/').pop());
    }
    assert.deepEqual(r.UniqueFiles.map((u) => u.FilePath), [i4, i2]);
    // Neither is read past what decides it: i4's size is not stored, and i2's
    // head differs from every stored file of its size, so no chunk is hashed.
    assert.equal(r.UniqueFiles[0].FileHash, '');
    assert.equal(r.UniqueFiles[1].FileHash, '');
    await ev.waitFor((e) => e.name === 'compare-progress' && e.args[0] === e.args[1] && e.args[1] > 0);
    // Each of the 9 files counts twice: its head, then its chunk or what decided it.
    assert.deepEqual(ev.events.find((e) => e.name === 'compare-progress').args, [0, 18]);

    // The refusal texts.
    assert.equal((await s.call('StartCompare', '', imp, false)).result.Message,
      'Select DB and folder first');
    assert.match((await s.call('StartCompare', db, join(s.dir, 'nope'), false)).result.Message,
      /^Error: reading folder .*nope: No such file or directory$/);
    assert.equal((await s.call('StopCompare')).result, null);
  } finally {
    await ev.close();
    await s.stop();
  }
});

test('duplicate groups of a scanned archive come largest first with gap-free numbers', async () => {
  const s = await startDorvane();
  const ev = openEvents(s);
  try {
    await ev.ready;
    const { db, f } = await scannedArchive(s);
    const r = (await s.call('StartDBCompare', db)).result;
    assert.match(r.Message, /^Found 2 duplicate groups \(5 files, [0-9.]+ files\/s\)$/);
    // 2 x 15000 frees 15000 bytes, 3 x 5000 frees 10000.
    assert.deepEqual(r.Groups.map((g) => [g.GroupIndex, g.FileSize, g.Files.length]),
      [[0, 15000, 2], [1, 5000, 3]]);
    assert.deepEqual(r.Groups[0].Files.map((x) => x.FilePath), [f.c1, f.c2].sort());
    assert.deepEqual(r.Groups[1].Files.map((x) => x.FilePath), [f.a1, f.a2, f.a3].sort());
    assert.deepEqual(r.Groups.flatMap((g) => g.Files.map((x) => x.FileIndex)), [0, 1, 2, 3, 4]);
    for (const file of r.Groups.flatMap((g) => g.Files)) {
      assert.deepEqual(Object.keys(file).sort(),
        ['FileCreated', 'FileCreatedStr', 'FileIndex', 'FileName', 'FilePath', 'FileSize', 'HardLinks', 'Reference']);
      if (file.FileCreated > 0) assert.match(file.FileCreatedStr, /^\d\d\.\d\d\.\d{4} \d\d:\d\d:\d\d$/);
      else assert.equal(file.FileCreatedStr, '');
    }
    // 6 rows to hash (lone's size is unique): each one's head, then what its
    // chunk showed, plus 2 sizes.
    await ev.waitFor((e) => e.name === 'dbcompare-progress' && e.args[0] === 14 && e.args[1] === 14);

    // The hashes are stored now: a second run hashes nothing and agrees.
    const again = (await s.call('StartDBCompare', db)).result;
    assert.deepEqual(again.Groups, r.Groups);

    const junk = join(s.dir, 'junk.db');
    writeFileSync(junk, Buffer.alloc(4096, 'j'));
    assert.equal((await s.call('StartDBCompare', junk)).result.Message,
      'Error: file is not a database');
    assert.equal((await s.call('StartDBCompare', '')).result.Message, 'Select database first');
  } finally {
    await ev.close();
    await s.stop();
  }
});
