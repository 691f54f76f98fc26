// Size by folder and the speed measurement on real folders, through the bridge.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, mkdirSync, writeFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startDorvane, openEvents } from './harness.mjs';

function makeTree() {
  const root = mkdtempSync(join(tmpdir(), 'dorvane-stats-'));
  mkdirSync(join(root, 'Movies', 'sub'), { recursive: true });
  writeFileSync(join(root, 'Movies', 'a.mp4'), Buffer.alloc(3000, 1));
  writeFileSync(join(root, 'Movies', 'sub', 'b.mp4'), Buffer.alloc(1000, 2));
  writeFileSync(join(root, 'top.mp4'), Buffer.alloc(500, 3));
  return root;
}

test('size by folder drills from the top level down to a leaf', async () => {
  const root = makeTree();
  const s = await startDorvane({ configText: `scan_root: ${root}\nmin_file_size: 0\n` });
  try {
    assert.match((await s.call('StartScan', [root], false, false)).result.Message, /^Scan complete/);
    const dbPath = join(root, (await s.call('GetConfig')).result.RootDBName);

    // From the whole index, follow the largest folder until only files remain.
    let folder = '';
    let view = (await s.call('GetDirSizePareto', dbPath, folder, false)).result;
    assert.equal(view.ParentDir, '');
    while (view.Entries.some((e) => e.Name !== '(root)')) {
      const next = view.Entries.find((e) => e.Name !== '(root)');
      assert.ok(next.Path.startsWith('/'), next.Path);
      folder = next.Path;
      view = (await s.call('GetDirSizePareto', dbPath, folder, false)).result;
      assert.ok(view.Entries.length > 0, `${folder} is drillable`);
      if (folder === root) break;
    }
    assert.equal(folder, root);
    const byName = Object.fromEntries(view.Entries.map((e) => [e.Name, e]));
    assert.equal(byName.Movies.Path, join(root, 'Movies'));
    assert.equal(byName.Movies.FileCount, 2);
    assert.equal(byName['(root)'].Path, '');
    assert.equal(view.Entries.at(-1).CumPct, 100);

    const leaf = (await s.call('GetDirSizePareto', dbPath, join(root, 'Movies', 'sub') + '/', true)).result;
    assert.deepEqual(leaf.Entries.map((e) => [e.Name, e.Path, e.IsFile, e.Size, e.Pct]), [
      ['(file) b.mp4', join(root, 'Movies', 'sub', 'b.mp4'), true, 1000, 100],
    ]);

    const bad = await s.call('GetDirSizePareto', join(root, 'no', 'such', 'x.db'), '', false);
    assert.match(bad.error, /^failed to open DB: /);
  } finally {
    await s.stop();
    rmSync(root, { recursive: true, force: true });
  }
});

test('a speed measurement on a small real tree is reported and kept', async () => {
  const root = makeTree();
  const s = await startDorvane({ configText: `scan_root: ${root}\nmin_file_size: 0\n` });
  const ev = openEvents(s);
  try {
    await ev.ready;
    const r = (await s.call('RunBenchmark', root)).result;
    assert.equal(r.Message, 'Benchmark complete: 3 files enumerated, 0 MB read, 0 MB hashed');
    assert.equal(r.EnumFiles, 3);
    assert.ok(r.ReadBytes >= 500 && r.HashBytes >= 500 && r.ReadBytes + r.HashBytes <= 4500);
    assert.deepEqual(r.WorkerSpeeds, []);
    assert.deepEqual((await s.call('GetBenchmarkResult')).result, r);
    await ev.waitFor((e) => e.name === 'benchmark-progress' && e.args[0].startsWith('Computing xxhash'));
    assert.deepEqual(ev.events.filter((e) => e.name === 'benchmark-progress').map((e) => e.args), [
      ['Enumerating files...'],
      ['Reading 128 MB across files...'],
      ['Computing xxhash for 128 MB across files...'],
    ]);

    const none = (await s.call('RunBenchmark', join(root, 'nowhere'))).result;
    assert.equal(none.Message, 'Benchmark: no files found to sample');
  } finally {
    await ev.close();
    await s.stop();
    rmSync(root, { recursive: true, force: true });
  }
});

test('an auto-tune on too little data measures and saves nothing', async () => {
  const root = makeTree();
  const s = await startDorvane({ configText: `scan_root: ${root}\nmin_file_size: 0\nhash_workers: 3\n` });
  try {
    const r = (await s.call('AutoTuneWorkers', root)).result;
    assert.match(r.Message, new RegExp(`^Auto-tune: only 0 MB of matching files found below ${root}, need at least \\d+ MB for a reliable measurement$`));
    assert.deepEqual(r.WorkerSpeeds, []);
    assert.equal((await s.call('GetConfig')).result.HashWorkers, 3);
  } finally {
    await s.stop();
    rmSync(root, { recursive: true, force: true });
  }
});
