// Size by folder, the speed measurement and the Info figures on real folders,
// through the bridge.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, mkdtempSync, mkdirSync, writeFileSync, rmSync } from 'node:fs';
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

test('Info figures follow a real scan and comparison; a measurement becomes the reference', async () => {
  const root = makeTree();
  const incoming = mkdtempSync(join(tmpdir(), 'dorvane-incoming-'));
  writeFileSync(join(incoming, 'copy.mp4'), Buffer.alloc(3000, 1)); // Movies/a.mp4 again
  writeFileSync(join(incoming, 'new.mp4'), Buffer.alloc(3000, 9));
  const s = await startDorvane({
    configText: `scan_root: ${root}\nmin_file_size: 0\nvalid_extensions: [".mp4"]\nhash_workers: 2\n`,
  });
  const info = async (...selection) => {
    const r = await s.call('GetInfoStats', selection);
    assert.equal(r.status, 200, JSON.stringify(r));
    // The page reads every field; none may be missing or null (NaN).
    assert.equal(Object.keys(r.result).length, 23);
    for (const [k, v] of Object.entries(r.result)) assert.notEqual(v, null, k);
    return r.result;
  };
  try {
    const dbPath = join(root, 'Dorvane.db');
    const before = await info(0);
    assert.equal(before.DBCount, 0);
    assert.equal(before.DBExtensionStats, '(no files)');
    assert.equal(before.CompareSpeed, '0.0 files/s, 0.00 GB/s');
    assert.equal(before.BenchOptimalWorkers, 2);
    assert.equal(existsSync(dbPath), false, 'looking creates no index');

    assert.match((await s.call('StartScan', [root], false, false)).result.Message, /^Scan complete/);
    assert.equal((await s.call('StartCompare', dbPath, incoming, true)).result.Duplicates.length, 1);
    const after = await info(0, 0, 7, -1);
    assert.equal(after.DBCount, 3);
    assert.equal(after.DBSize, 4500);
    assert.equal(after.DBExtensionStats, '.mp4: 3 files (4500 bytes)\n');
    assert.equal(after.CompareCount, 1);
    assert.equal(after.CompareSize, 3000);
    assert.equal(after.SelectedCount, 2);
    assert.equal(after.SelectedSize, 6000);
    assert.match(after.ScanSpeed, /^\d+\.\d files\/s, \d+\.\d\d GB\/s$/);
    assert.notEqual(after.ScanSpeed, '0.0 files/s, 0.00 GB/s');

    const none = (await s.call('SetScanAsReference')).result;
    assert.equal(none.Kind, 'refused');
    assert.match(none.Message, /^Error: there is no measurement to use yet\./);
    const bench = (await s.call('RunBenchmark', root)).result;
    assert.equal(bench.EnumFiles, 3);
    const set = (await s.call('SetScanAsReference')).result;
    assert.equal(set.Kind, 'done');
    assert.match(set.Message, /^Reference set: \d+ files\/s, \d+\.\d MB\/s read, \d+\.\d MB\/s hash$/);
    const config = (await s.call('GetConfig')).result;
    assert.equal(config.ReferenceFilesPerSec, bench.EnumSpeed);
    assert.equal(config.ReferenceGBPerSec, bench.ReadSpeedMB / 1024);
    assert.equal(config.ReferenceHashMBPerSec, bench.HashSpeedMB);
    const measured = await info();
    assert.equal(measured.BenchEnumFiles, 3);
    assert.equal(measured.BenchMessage, bench.Message);
    for (const text of [measured.BenchEnumSpeed, measured.BenchReadSpeed, measured.BenchHashSpeed]) {
      assert.ok(text.endsWith(' (1.00x ref.)'), text);
    }

    // A configuration file that cannot be replaced: the reference stays.
    rmSync(s.configPath);
    mkdirSync(s.configPath);
    const unsaved = (await s.call('SetScanAsReference')).result;
    assert.equal(unsaved.Kind, 'failed');
    assert.match(unsaved.Message, /^Error saving config: /);
    assert.deepEqual((await s.call('GetConfig')).result, config);
  } finally {
    await s.stop();
    rmSync(root, { recursive: true, force: true });
    rmSync(incoming, { recursive: true, force: true });
  }
});
