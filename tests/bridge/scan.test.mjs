// A scan of a real folder tree through the bridge, with its progress events on
// the event stream.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, mkdirSync, writeFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startDorvane, openEvents } from './harness.mjs';

function makeTree() {
  const root = mkdtempSync(join(tmpdir(), 'dorvane-scan-'));
  const movies = join(root, 'Movies');
  const shows = join(root, 'Shows');
  mkdirSync(join(movies, 'sub'), { recursive: true });
  mkdirSync(shows);
  writeFileSync(join(movies, 'a.mp4'), Buffer.alloc(3000, 1));
  writeFileSync(join(movies, 'sub', 'b.MP4'), Buffer.alloc(2000, 2));
  writeFileSync(join(movies, 'notes.txt'), 'not a video');
  writeFileSync(join(shows, '-leading dash.mp4'), Buffer.alloc(1500, 3));
  // A name that is not valid UTF-8, with a newline in it.
  writeFileSync(Buffer.from(join(shows, 'x') + '\xff\n.mp4', 'latin1'), Buffer.alloc(1200, 4));
  return { root, movies, shows };
}

test('scanning a real tree indexes it, reports progress, and a rescan skips everything', async () => {
  const { root, movies, shows } = makeTree();
  const s = await startDorvane({
    configText: `scan_root: ${root}\nvalid_extensions: ['.mp4']\nmin_file_size: 1024\n`,
  });
  const ev = openEvents(s);
  try {
    await ev.ready;
    assert.deepEqual((await s.call('GetSubfolders', root)).result, [movies, shows]);
    assert.equal((await s.call('StartScan', [], false, false)).result.Message, 'No folders selected');

    const first = (await s.call('StartScan', [movies, shows], true, true)).result;
    assert.match(
      first.Message,
      /^Scan complete\. Added: 4 files \(7\.52 KB\), Updated: 0 files \(0 B\), Skipped: 0 files\. Speed: [\d.]+ files\/s, [\d.]+ GB\/s$/,
    );
    assert.deepEqual(first.Errors, []);
    assert.ok(first.FilesPerSecond > 0);

    const progress = () => ev.events.filter((e) => e.name === 'scan-progress').map((e) => e.args);
    await ev.waitFor((e) => e.name === 'scan-progress' && e.args[3] === 'Database cleanup complete');
    const seen = progress();
    assert.deepEqual(seen[0], ['enumerate', 0, 0, 'Folder 1 of 2: listing files...']);
    assert.ok(seen.some((a) => a[0] === 'hash' && a[1] === 2 && a[2] === 2));
    // Counted across the scan: the second folder's rows come after the first's.
    assert.ok(seen.some((a) => a[0] === 'write' && a[1] === 4 && a[2] === 4 && a[3] === 'Folder 2 of 2: saving to the database'));
    assert.ok(seen.some((a) => a[3] === 'Cleaning database: checking for stale entries...'));

    const second = (await s.call('StartScan', [movies, shows], false, true)).result;
    assert.match(
      second.Message,
      /^Scan complete\. Added: 0 files \(0 B\), Updated: 0 files \(0 B\), Skipped: 4 files\./,
    );

    rmSync(join(movies, 'a.mp4'));
    const third = (await s.call('StartScan', [movies], true, false)).result;
    assert.match(third.Message, /Skipped: 1 file\..*, Deleted: 1 stale entry$/);
  } finally {
    await ev.close();
    await s.stop();
    rmSync(root, { recursive: true, force: true });
  }
});

test('a folder that does not exist is a problem of the scan, not a failed call', async () => {
  const { root, movies } = makeTree();
  const s = await startDorvane({ configText: `scan_root: ${root}\nmin_file_size: 0\n` });
  try {
    const missing = join(root, 'gone');
    const r = await s.call('StartScan', [missing, movies], false, false);
    assert.equal(r.status, 200);
    assert.deepEqual(r.result.Errors, [`${missing}: No such file or directory`]);
    assert.match(r.result.Message, / \| Errors: .*gone: No such file or directory$/);
    assert.match(r.result.Message, /Added: 3 files/);  // the other folder still ran
    assert.deepEqual((await s.call('GetSubfolders', missing)).result, []);
  } finally {
    await s.stop();
    rmSync(root, { recursive: true, force: true });
  }
});
