// Confirming duplicate groups and the quarantine through the bridge, on an
// archive that the program's own scan indexed.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, mkdirSync, writeFileSync, existsSync, readFileSync, rmSync, truncateSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startDorvane, openEvents } from './harness.mjs';

function tree(files) {
  const root = mkdtempSync(join(tmpdir(), 'dorvane-q-'));
  for (const [name, content] of Object.entries(files)) {
    mkdirSync(join(root, name, '..'), { recursive: true });
    writeFileSync(join(root, name), content);
  }
  return root;
}

const bytes = (seed, n = 12288) => Buffer.alloc(n, seed);
const near = () => {
  const b = bytes(1);
  b[b.length - 1] = 9;
  return b;
};

async function withServer(root, fn, extra = '') {
  const s = await startDorvane({
    configText: `scan_root: ${root}\nmin_file_size: 0\nvalid_extensions: []\nhash_chunk_size: 4096\n${extra}`,
  });
  try {
    await s.call('StartScan', [root], false, true);
    await fn(s, join(root, 'Dorvane.db'));
  } finally {
    await s.stop();
    rmSync(root, { recursive: true, force: true });
  }
}

test('ConfirmDBGroups splits off a near duplicate and reports its progress', async () => {
  const root = tree({ 'a/x.mp4': bytes(1), 'b/x.mp4': bytes(1), 'c/x.mp4': near(), 's1.mp4': bytes(3, 100), 's2.mp4': bytes(3, 100) });
  await withServer(root, async (s, db) => {
    const none = (await s.call('ConfirmDBGroups', db)).result;
    assert.deepEqual([none.Message, none.Groups], ['Find duplicates first.', []]);
    const found = (await s.call('StartDBCompare', db)).result;
    assert.equal(found.Groups.length, 2);
    // The small files' group is covered whole by the partial hash.
    assert.deepEqual(found.Groups.map((g) => g.Confirmed), [false, true]);

    const events = openEvents(s);
    await events.ready;
    const r = (await s.call('ConfirmDBGroups', db)).result;
    assert.equal(r.Message, 'Confirmed 2 groups: 2 true groups, 0 split off, 36.0 KB read; 1 file that differs from the rest of its group was left out');
    assert.deepEqual(r.Groups.map((g) => [g.Confirmed, g.Files.map((f) => f.FilePath)]), [
      [true, [join(root, 'a/x.mp4'), join(root, 'b/x.mp4')]],
      [true, [join(root, 's1.mp4'), join(root, 's2.mp4')]],
    ]);
    assert.deepEqual(r.Groups[0].Files[0].HardLinks, []);
    await events.waitFor((e) => e.name === 'confirm-progress' && e.args[0] === 36864 && e.args[3] === 3);
    await events.close();

    // The numbers of the answer are what the deletes name from now on.
    const moved = (await s.call('QuarantineDBDupeFiles', [1], db, [join(root, 'b/x.mp4')])).result;
    assert.deepEqual(moved.Deleted, [join(root, 'b/x.mp4')]);
  });
});

test('ConfirmDBGroups is one operation at a time and stops', async () => {
  const root = tree({});
  // Large sparse copies take long enough to read to be caught running.
  for (const name of ['a', 'b', 'c', 'd']) {
    writeFileSync(join(root, name), '');
    truncateSync(join(root, name), 1 << 30);
  }
  await withServer(root, async (s, db) => {
    await s.call('StartDBCompare', db);
    const events = openEvents(s);
    await events.ready;
    const running = s.call('ConfirmDBGroups', db);
    await events.waitFor((e) => e.name === 'confirm-progress');
    const refused = (await s.call('StartDBCompare', db)).result;
    assert.match(refused.Message, /^Another operation is already running/);
    const second = (await s.call('ConfirmDBGroups', db)).result;
    assert.match(second.Message, /^Another operation is already running/);
    assert.equal((await s.call('StopConfirm')).status, 200);
    const stopped = (await running).result;
    assert.match(stopped.Message, /^Confirmation stopped: 0 of 1 group confirmed/);
    assert.deepEqual(stopped.Groups.map((g) => g.Confirmed), [false]);
    await events.close();
  });
});

test('Quarantine by pairs and paths, list, restore part and empty the rest', async () => {
  const root = tree({ 'keep/x.mp4': bytes(1), 'new/x.mp4': bytes(1), 'dup/y.mp4': bytes(1), 'z/y.mp4': bytes(1) });
  await withServer(root, async (s, db) => {
    const cmp = (await s.call('StartCompare', db, join(root, 'new'), true)).result;
    assert.ok(cmp.Duplicates.length >= 1, JSON.stringify(cmp));
    const pair = cmp.Duplicates.find((d) => d.NewFilePath === join(root, 'new/x.mp4')).Index;
    const byPair = (await s.call('QuarantineFiles', [pair], db, [join(root, 'new/x.mp4')])).result;
    assert.equal(byPair.Summary, '1 file moved to quarantine (12.0 KB). Full-hash verified: 1, skipped: 0.');
    assert.ok(existsSync(join(root, 'Dorvane-Quarantine/new/x.mp4')));

    const byPath = (await s.call('QuarantineFilesByPaths', [join(root, 'dup/y.mp4'), '/etc/hostname'], db)).result;
    assert.deepEqual(byPath.Deleted, [join(root, 'dup/y.mp4')]);
    assert.equal(byPath.Problems.length, 1);
    assert.ok(byPath.Problems[0].startsWith('/etc/hostname'), byPath.Problems[0]);

    const listed = (await s.call('ListQuarantine', db)).result;
    assert.equal(listed.Count, 2);
    assert.equal(listed.TotalSize, 2 * 12288);
    assert.equal(listed.Error, '');
    assert.deepEqual(listed.Items.map((i) => i.OriginalPath).sort(), [join(root, 'dup/y.mp4'), join(root, 'new/x.mp4')]);

    const item = listed.Items.find((i) => i.OriginalPath === join(root, 'new/x.mp4'));
    const back = (await s.call('RestoreFromQuarantine', [item.Id], db)).result;
    assert.deepEqual([back.Summary, back.Done], ['Restored 1 file (12.0 KB).', [item.Id]]);
    assert.deepEqual(readFileSync(join(root, 'new/x.mp4')), bytes(1));

    const rest = (await s.call('ListQuarantine', db)).result;
    const emptied = (await s.call('DeleteFromQuarantine', rest.Items.map((i) => i.Id), db)).result;
    assert.equal(emptied.Summary, 'Deleted 1 file from the quarantine (12.0 KB).');
    assert.equal((await s.call('ListQuarantine', db)).result.Count, 0);
    assert.ok(!existsSync(join(root, 'Dorvane-Quarantine')));
    assert.ok(!existsSync(join(root, 'dup/y.mp4')) && existsSync(join(root, 'z/y.mp4')));
  });
});

test('SetDefaultDeleteAction saves the choice and refuses others', async () => {
  const root = tree({});
  await withServer(root, async (s) => {
    assert.equal((await s.call('GetConfig')).result.DefaultDeleteAction, 'delete');
    assert.equal((await s.call('SetDefaultDeleteAction', 'quarantine')).status, 200);
    assert.equal((await s.call('GetConfig')).result.DefaultDeleteAction, 'quarantine');
    assert.match(readFileSync(s.configPath, 'utf8'), /default_delete_action: quarantine/);
    const bad = await s.call('SetDefaultDeleteAction', 'shred');
    assert.match(bad.error, /default delete action must be delete or quarantine/);
    assert.equal((await s.call('GetConfig')).result.DefaultDeleteAction, 'quarantine');
  });
});
