// The outcome kinds and problem records that deletes, quarantine moves and
// restores answer with: the page decides by them, never by the wording, so a
// kept file must come back with its path and the code of its reason, and a
// refused, busy or stopped request must say so in its kind.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, mkdirSync, writeFileSync, existsSync, rmSync, truncateSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startDorvane, openEvents } from './harness.mjs';

function tree(files) {
  const root = mkdtempSync(join(tmpdir(), 'dorvane-out-'));
  for (const [name, content] of Object.entries(files)) {
    mkdirSync(join(root, name, '..'), { recursive: true });
    writeFileSync(join(root, name), content);
  }
  return root;
}

const bytes = (seed, n = 12288) => Buffer.alloc(n, seed);

async function withServer(root, fn, { verify = true } = {}) {
  const s = await startDorvane({
    configText:
      `scan_root: ${root}\nmin_file_size: 0\nvalid_extensions: []\nhash_chunk_size: 4096\n` +
      `verify_full_hash_before_delete: ${verify}\n`,
  });
  try {
    const scan = await s.call('StartScan', [root], false, true);
    assert.deepEqual(scan.result.Errors, []);
    await fn(s, join(root, 'Dorvane.db'));
  } finally {
    await s.stop();
    rmSync(root, { recursive: true, force: true });
  }
}

// The records of a result, as [path, code, detail].
const records = (r) => (r.ProblemRecords ?? []).map((p) => [p.Path, p.Code, p.Detail]);

test('a delete names each kept file with the code of its reason', async () => {
  const root = tree({ 'a/clip.mp4': bytes(1), 'b/clip.mp4': bytes(1), 'grown.mp4': bytes(3), 'pair/x.mp4': bytes(7), 'pair/y.mp4': bytes(7) });
  const p = (name) => join(root, name);
  await withServer(root, async (s, db) => {
    // Refused as a whole: nothing to verify against.
    const refused = (await s.call('DeleteFilesByPaths', [p('a/clip.mp4')], '')).result;
    assert.equal(refused.Kind, 'refused');
    assert.deepEqual(records(refused), []);

    // The last copy of a group: kept with the code LastCopy.
    const found = (await s.call('StartDBCompare', db)).result;
    assert.equal(found.Kind, 'done');
    const pair = found.Groups.find((g) => g.Files.some((f) => f.FilePath === p('pair/x.mp4')));
    const both = pair.Files.map((f) => f.FileIndex);
    const last = (await s.call('DeleteDBDupeFiles', both, db, pair.Files.map((f) => f.FilePath))).result;
    assert.equal(last.Kind, 'problems');
    assert.deepEqual(last.Deleted, []);
    assert.deepEqual(
      records(last).map(([path, code]) => [path, code]),
      pair.Files.map((f) => [f.FilePath, 'LastCopy']),
    );
    assert.match(records(last)[0][2], /^refusing to delete the last copy in group #\d+$/);
    assert.ok(existsSync(p('pair/x.mp4')) && existsSync(p('pair/y.mp4')));

    // Paths that do not pair with the numbers: refused as a whole.
    const unpaired = (await s.call('DeleteDBDupeFiles', both, db, [p('pair/x.mp4')])).result;
    assert.equal(unpaired.Kind, 'refused');

    // Changed since the scan: kept at the moment of its removal, with its own
    // path and the code Changed, worded with the verb of the operation.
    assert.equal((await s.call('SetVerifyBeforeDelete', false)).status, 200);
    writeFileSync(p('grown.mp4'), bytes(3, 12289));
    const byPath = (await s.call('DeleteFilesByPaths', [p('a/clip.mp4'), p('grown.mp4')], db)).result;
    assert.equal(byPath.Kind, 'problems');
    assert.deepEqual(byPath.Deleted, [p('a/clip.mp4')]);
    assert.deepEqual(records(byPath), [[p('grown.mp4'), 'Changed', 'not deleted, the file changed since the scan']]);
    // The text a person reads is worded from the same record, as before.
    assert.deepEqual(byPath.Problems, [`${p('grown.mp4')}: not deleted, the file changed since the scan`]);
    writeFileSync(p('b/clip.mp4'), bytes(4, 100));
    const move = (await s.call('QuarantineFilesByPaths', [p('b/clip.mp4')], db)).result;
    assert.deepEqual([move.Kind, records(move)], ['problems', [[p('b/clip.mp4'), 'Changed', 'not moved, the file changed since the scan']]]);
  });
});

test('a quarantine move and a restore answer kinds and records', async () => {
  const root = tree({ 'keep/x.mp4': bytes(1), 'dup/x.mp4': bytes(1) });
  const p = (name) => join(root, name);
  await withServer(root, async (s, db) => {
    const moved = (await s.call('QuarantineFilesByPaths', [p('dup/x.mp4'), '/etc/hostname'], db)).result;
    assert.equal(moved.Kind, 'problems');
    assert.deepEqual(moved.Deleted, [p('dup/x.mp4')]);
    // A file the index does not know: kept, named by its path.
    const [outside] = records(moved);
    assert.equal(outside[0], '/etc/hostname');
    assert.equal(moved.Problems[0], `${outside[0]}: ${outside[2]}`);

    const listed = (await s.call('ListQuarantine', db)).result;
    const id = listed.Items[0].Id;
    // A file stands at the original path again: the restore keeps the held one.
    writeFileSync(p('dup/x.mp4'), 'new');
    const blocked = (await s.call('RestoreFromQuarantine', [id, 4242], db)).result;
    assert.equal(blocked.Kind, 'problems');
    assert.deepEqual(records(blocked), [
      [p('dup/x.mp4'), 'Exists', `${p('dup/x.mp4')} exists again; not restored`],
      ['', 'NotFound', 'entry 4242 is not in the quarantine'],
    ]);
    assert.deepEqual(blocked.Done, []);

    rmSync(p('dup/x.mp4'));
    const back = (await s.call('RestoreFromQuarantine', [id], db)).result;
    assert.deepEqual([back.Kind, back.Summary, records(back)], ['done', 'Restored 1 file (12.0 KB).', []]);

    const noDb = (await s.call('RestoreFromQuarantine', [id], '')).result;
    assert.equal(noDb.Kind, 'refused');
  });
});

test('a delete stopped while its files are proven is stopped, and nothing goes', async () => {
  const root = tree({});
  // Large sparse copies take long enough to read to be caught proving.
  for (const name of ['a', 'b', 'c', 'd']) {
    writeFileSync(join(root, name), '');
    truncateSync(join(root, name), 1 << 28);
  }
  await withServer(root, async (s, db) => {
    const events = openEvents(s);
    await events.ready;
    const paths = ['a', 'b', 'c'].map((n) => join(root, n));
    const running = s.call('DeleteFilesByPaths', paths, db);
    // Each proof reads two whole copies: a loaded machine takes its time.
    await events.waitFor((e) => e.name === 'verify-progress', 120000);
    assert.equal((await s.call('StopFileJob')).status, 200);
    const stopped = (await running).result;
    await events.close();
    assert.equal(stopped.Kind, 'stopped');
    assert.deepEqual(stopped.Deleted, []);
    assert.deepEqual(records(stopped), [['', 'Stopped', 'Stopped before anything was removed; the files are as they were']]);
    for (const path of paths) assert.ok(existsSync(path), path);
  });
});
