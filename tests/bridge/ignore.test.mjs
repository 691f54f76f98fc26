// The ignore list of DB duplicates over the bridge: an ignored group stays
// hidden across a rescan of unchanged files and returns when one of its
// files changes; an ignored file leaves its groups until it changes; entries
// are listed and taken back; the search's message counts what it hid.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, mkdirSync, writeFileSync, utimesSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startDorvane } from './harness.mjs';

const bytes = (seed, n = 4096) => Buffer.alloc(n, seed);

function tree(files) {
  const root = mkdtempSync(join(tmpdir(), 'dorvane-ign-'));
  for (const [name, content] of Object.entries(files)) {
    mkdirSync(join(root, name, '..'), { recursive: true });
    writeFileSync(join(root, name), content);
  }
  return root;
}

test('an ignored group stays hidden across a rescan and returns when one of its files changes', async () => {
  const root = tree({ 'a/x.mp4': bytes(1), 'b/x.mp4': bytes(1), 'c/x.mp4': bytes(1), 'a/y.mp4': bytes(2, 5000), 'b/y.mp4': bytes(2, 5000) });
  const s = await startDorvane({ configText: `scan_root: ${root}\nmin_file_size: 0\n` });
  try {
    const db = join(root, 'Dorvane.db');
    const scan = async () => assert.equal((await s.call('StartScan', [root], false, true)).status, 200);
    const search = async () => (await s.call('StartDBCompare', db)).result;
    const shown = (r) => r.Groups.map((g) => g.Files.map((f) => f.FilePath.slice(root.length + 1)));
    await scan();
    let r = await search();
    assert.equal(r.Groups.length, 2);
    const xs = ['a/x.mp4', 'b/x.mp4', 'c/x.mp4'].map((p) => join(root, p));
    assert.deepEqual(await s.call('IgnoreDBGroup', xs, db), { status: 200, result: null });
    // Ignoring it twice keeps one entry.
    await s.call('IgnoreDBGroup', [...xs].reverse(), db);

    r = await search();
    assert.deepEqual(shown(r), [['a/y.mp4', 'b/y.mp4']]);
    assert.match(r.Message, /; 1 ignored group not shown$/);
    // The numbers run without gaps after the hidden group.
    assert.deepEqual(r.Groups[0].Files.map((f) => f.FileIndex), [0, 1]);

    // A rescan of unchanged files keeps it hidden, and its entry still matches.
    await scan();
    assert.deepEqual(shown(await search()), [['a/y.mp4', 'b/y.mp4']]);
    assert.deepEqual((await s.call('ListIgnored', db)).result.Entries.map((e) => e.Stale), [false]);

    // One of its files changes (same content, new time): the group returns.
    const later = new Date(Date.now() + 60_000);
    utimesSync(xs[2], later, later);
    await scan();
    r = await search();
    assert.equal(r.Groups.length, 2);
    assert.doesNotMatch(r.Message, /ignored/);

    const listing = (await s.call('ListIgnored', db)).result;
    assert.equal(listing.Error, '');
    // The entry says it no longer matches: it hides nothing until the files are as they were.
    assert.deepEqual(listing.Entries.map((e) => [e.Kind, e.Path, e.Files, e.FileSize, e.Stale]), [['group', xs[0], 3, 4096, true]]);

    // A group with a file gone from the index is stale too; one intact is not.
    const ys = ['a/y.mp4', 'b/y.mp4'].map((p) => join(root, p));
    await s.call('IgnoreDBGroup', ys, db);
    const stale = async () => Object.fromEntries((await s.call('ListIgnored', db)).result.Entries.map((e) => [e.Path, e.Stale]));
    assert.deepEqual(await stale(), { [xs[0]]: true, [ys[0]]: false });
    rmSync(ys[1]);
    // A scan that drops the rows of missing files.
    assert.equal((await s.call('StartScan', [root], true, true)).status, 200);
    assert.deepEqual(await stale(), { [xs[0]]: true, [ys[0]]: true });
  } finally {
    await s.stop();
    rmSync(root, { recursive: true, force: true });
  }
});

test('an ignored file leaves its groups until it changes, and an entry taken back returns', async () => {
  const root = tree({ 'a/x.mp4': bytes(1), 'b/x.mp4': bytes(1), 'c/x.mp4': bytes(1) });
  const s = await startDorvane({ configText: `scan_root: ${root}\nmin_file_size: 0\n` });
  try {
    const db = join(root, 'Dorvane.db');
    await s.call('StartScan', [root], false, true);
    const search = async () => (await s.call('StartDBCompare', db)).result;
    await search();
    const c = join(root, 'c/x.mp4');
    assert.deepEqual(await s.call('IgnoreDBFile', c, db), { status: 200, result: null });
    let r = await search();
    assert.deepEqual(r.Groups[0].Files.map((f) => f.FilePath), [join(root, 'a/x.mp4'), join(root, 'b/x.mp4')]);
    assert.equal((await s.call('ListIgnored', db)).result.Entries[0].Stale, false);

    // Refusals say why.
    assert.match((await s.call('IgnoreDBFile', join(root, 'none.mp4'), db)).error, /is not in the index$/);
    assert.match((await s.call('IgnoreDBGroup', [c], db)).error, /at least two files/);
    assert.match((await s.call('IgnoreDBFile', c, join(root, 'no.db'))).error, /^database not found/);

    // A changed file (new content of the same size) is no longer the file ignored.
    writeFileSync(c, bytes(1, 4096).fill(9, 0, 10));
    // A rescan knows a file by size and time to the second: the change must not
    // fall in the second of the first scan, as it would not in real use.
    const earlier = new Date(Date.now() - 120_000);
    utimesSync(c, earlier, earlier);
    writeFileSync(join(root, 'd.mp4'), bytes(1, 4096).fill(9, 0, 10));
    await s.call('StartScan', [root], false, true);
    r = await search();
    assert.ok(r.Groups.some((g) => g.Files.some((f) => f.FilePath === c)), 'the changed file is shown again');

    const entries = (await s.call('ListIgnored', db)).result.Entries;
    assert.equal(entries.length, 1);
    assert.equal(entries[0].Stale, true, 'the changed file no longer matches its entry');
    assert.deepEqual(await s.call('UnignoreEntries', [entries[0].Id], db), { status: 200, result: null });
    assert.deepEqual((await s.call('ListIgnored', db)).result.Entries, []);
  } finally {
    await s.stop();
    rmSync(root, { recursive: true, force: true });
  }
});
