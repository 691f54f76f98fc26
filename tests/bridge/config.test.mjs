// The configuration methods over the bridge, against the YAML file on disk.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, existsSync, writeFileSync, statSync } from 'node:fs';
import { join } from 'node:path';
import { startDorvane } from './harness.mjs';

test('a first start creates the file with the defaults and says so once', async () => {
  const s = await startDorvane();
  try {
    assert.ok(existsSync(s.configPath));
    assert.equal(statSync(s.configPath).mode & 0o777, 0o644);
    assert.equal((await s.call('WasConfigCreated')).result, true);
    assert.equal((await s.call('WasConfigCreated')).result, false);
    const cfg = (await s.call('GetConfig')).result;
    assert.equal(cfg.RootDBName, 'Dorvane.db');
    assert.equal(cfg.MinFileSize, 1024);
    assert.equal(cfg.VerifyFullHashBeforeDelete, true);
    // Recycle bins and NAS metadata folders; the written file reads back without a notice.
    assert.deepEqual(cfg.ExcludeFolders, [
      '@recycle', '$recycle.bin', 'system volume information',
      '@eaDir', '#recycle', '#snapshot', '.snapshot', '@tmp', '.Trash-*',
    ]);
    assert.deepEqual((await s.call('GetConfigNotices')).result, []);
    assert.equal((await s.call('LoadConfigText')).result, readFileSync(s.configPath, 'utf8'));
  } finally {
    await s.stop();
  }
});

test('save, load and reload round trip through the file', async () => {
  const s = await startDorvane({ configText: 'min_file_size: 1\n' });
  try {
    assert.equal((await s.call('WasConfigCreated')).result, false);
    const text = '# my archive\nscan_root: /srv/media\nmin_file_size: 4096\nui_theme: dark\n';
    assert.deepEqual(await s.call('SaveConfigText', text), { status: 200, result: null });
    assert.equal(readFileSync(s.configPath, 'utf8'), text, 'written unchanged, comments kept');
    assert.equal((await s.call('LoadConfigText')).result, text);
    const cfg = (await s.call('GetConfig')).result;
    assert.equal(cfg.ScanRoot, '/srv/media/');
    assert.equal(cfg.MinFileSize, 4096);
    assert.equal(cfg.UITheme, 'dark');

    const bad = await s.call('SaveConfigText', 'scan_root: [');
    assert.match(bad.error, /^invalid config, not saved: failed to parse YAML: /);
    assert.equal(readFileSync(s.configPath, 'utf8'), text, 'a failed save touches nothing');
    assert.equal((await s.call('GetConfig')).result.MinFileSize, 4096);

    const other = join(s.dir, 'other.yaml');
    await s.call('SaveConfigFile', other, 'walk_workers: 2\n');
    assert.equal((await s.call('GetConfigPath')).result, other);
    assert.equal((await s.call('SetTheme', 'system')).result, null);
    assert.match(readFileSync(other, 'utf8'), /ui_theme: system/);

    const third = join(s.dir, 'third.yml');
    writeFileSync(third, 'hash_workers: 3\n');
    assert.equal((await s.call('LoadConfigFile', third)).result, 'hash_workers: 3\n');
    assert.equal((await s.call('GetConfig')).result.HashWorkers, 3);
    assert.match((await s.call('LoadConfigFile', join(s.dir, 'nope.yaml'))).error, /^failed to read config file: /);

    assert.equal((await s.call('LoadDefaultConfigText')).result, text);
    assert.equal((await s.call('GetConfigPath')).result, s.configPath);
  } finally {
    await s.stop();
  }
});

test('setters save at once; an unwritable file leaves everything as it was', async () => {
  const s = await startDorvane();
  try {
    await s.call('SetVerifyBeforeDelete', false);
    await s.call('SetScanRoot', '/mnt/nas');
    const yaml = readFileSync(s.configPath, 'utf8');
    assert.match(yaml, /verify_full_hash_before_delete: false/);
    assert.match(yaml, /scan_root: \/mnt\/nas\//);

    const missingFolder = join(s.dir, 'gone', 'c.yaml');
    const res = await s.call('SaveConfigFile', missingFolder, 'ui_theme: dark\n');
    assert.ok(res.error, 'writing into a folder that does not exist fails');
    assert.equal((await s.call('GetConfig')).result.UITheme, 'light');
    assert.equal((await s.call('GetConfigPath')).result, s.configPath);
  } finally {
    await s.stop();
  }
});
