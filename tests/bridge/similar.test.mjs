// The similar-pictures search and its disposal through the bridge, on a
// folder of made-up photos and their variants that the program's own scan
// indexed.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdtempSync, renameSync, rmSync, utimesSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { openEvents, startDorvane, windowsBuild } from './harness.mjs';
import { similarFolder } from './similar-pictures.mjs';

const have = (cmd) => {
  try {
    execFileSync(cmd, ['--version'], { stdio: 'ignore' });
    return true;
  } catch {
    return false;
  }
};
const skip = (windowsBuild || !have('vips')) && 'needs the libvips command line (scripts/setup)';

async function withArchive(fn) {
  const root = mkdtempSync(join(tmpdir(), 'dorvane-similar-'));
  const made = similarFolder(root);
  const s = await startDorvane({
    configText: `scan_root: ${root}\nmin_file_size: 0\nvalid_extensions: []\nhash_chunk_size: 4096\n`,
  });
  try {
    await s.call('StartScan', [root], false, true);
    await fn(s, join(root, 'Dorvane.db'), made, root);
  } finally {
    await s.stop();
    rmSync(root, { recursive: true, force: true });
  }
}

const pathsOf = (g) => g.Files.map((f) => f.FilePath);

test('finds the groups of variants, reports a broken picture and decodes each picture once', { skip }, async () => {
  await withArchive(async (s, db, made) => {
    const events = openEvents(s);
    await events.ready;
    const r = (await s.call('StartSimilarSearch', db, 10)).result;
    assert.match(r.Message, /^Found 2 groups of similar pictures \(8 pictures\) among 10 pictures; 10 pictures decoded; 1 picture could not be read$/);
    assert.equal(r.Groups.length, 2);
    for (const g of r.Groups) {
      const photo = Object.values(made).find((m) => m.original === g.Files[0].FilePath);
      assert.ok(photo, `the best picture of a group is an original: ${g.Files[0].FilePath}`);
      assert.deepEqual(pathsOf(g).slice(1).sort(), [...photo.variants].sort());
      assert.equal(g.Files[0].Distance, 0);
      assert.deepEqual([g.Files[0].Width, g.Files[0].Height, g.Files[0].Format], [640, 480, 'JPEG']);
      for (const f of g.Files) assert.ok(f.Distance <= 10, `${f.FilePath}: ${f.Distance}`);
    }
    assert.equal(r.Unreadable, 1);
    assert.equal(r.Problems.length, 1);
    assert.match(r.Problems[0], /broken\.jpg: /);
    await events.waitFor((e) => e.name === 'similar-progress' && e.args[0] === 10 && e.args[1] === 10);
    await events.close();

    // Unchanged: nothing is decoded again, and the answer is the same.
    const again = (await s.call('StartSimilarSearch', db, 10)).result;
    assert.equal(again.Decoded, 0);
    assert.deepEqual(again.Groups.map(pathsOf), r.Groups.map(pathsOf));
    // The closest step keeps only what is nearly identical.
    const close = (await s.call('StartSimilarSearch', db, 0)).result;
    assert.ok(close.Groups.every((g) => g.Files.every((f) => f.Distance === 0)));

    const refused = (await s.call('StartSimilarSearch', db, 40)).result;
    assert.equal(refused.Message, 'The similarity must lie between 0 and 32 bits');
    const noDb = (await s.call('StartSimilarSearch', '', 10)).result;
    assert.equal(noDb.Message, 'Select database first');
  });
});

test('moves similar pictures only to the quarantine, keeps one of each group and can restore them', { skip }, async () => {
  await withArchive(async (s, db) => {
    const r = (await s.call('StartSimilarSearch', db, 10)).result;
    const [first, second] = r.Groups;
    const variants = first.Files.slice(1);

    // Every picture of a group selected: nothing of it moves.
    const all = (await s.call('QuarantineSimilarFiles', second.Files.map((f) => f.FileIndex), db, pathsOf(second))).result;
    assert.deepEqual(all.Deleted, []);
    assert.ok(all.Problems.every((p) => /no picture of group #2 would stay on disk/.test(p)), all.Problems.join('\n'));
    // A number whose path is not the one shown: refused.
    const stale = (await s.call('QuarantineSimilarFiles', [variants[0].FileIndex], db, ['/elsewhere.jpg'])).result;
    assert.deepEqual(stale.Deleted, []);
    assert.match(stale.Problems[0], /has changed since it was shown/);

    const moved = (await s.call('QuarantineSimilarFiles', variants.map((f) => f.FileIndex), db, pathsOf({ Files: variants }))).result;
    assert.deepEqual([...moved.Deleted].sort(), pathsOf({ Files: variants }).sort());
    assert.match(moved.Summary, /^3 files moved to quarantine/);
    for (const f of variants) assert.ok(!existsSync(f.FilePath), f.FilePath);
    assert.ok(existsSync(first.Files[0].FilePath));

    const listing = (await s.call('ListQuarantine', db)).result;
    assert.equal(listing.Count, 3);
    const back = (await s.call('RestoreFromQuarantine', listing.Items.map((i) => i.Id), db)).result;
    assert.equal(back.Done.length, 3);
    for (const f of variants) assert.ok(existsSync(f.FilePath), f.FilePath);
  });
});

test('a move is refused when the picture that stays is gone at that moment, or moved by another caller', { skip }, async () => {
  await withArchive(async (s, db, made, root) => {
    const r = (await s.call('StartSimilarSearch', db, 10)).result;
    const g = r.Groups[0];
    // The best picture leaves after the search; every other one is selected.
    renameSync(g.Files[0].FilePath, join(root, 'gone.bin'));
    const others = g.Files.slice(1);
    const out = (await s.call('QuarantineSimilarFiles', others.map((f) => f.FileIndex), db, pathsOf({ Files: others }))).result;
    assert.deepEqual(out.Deleted, []);
    for (const f of others) assert.ok(existsSync(f.FilePath), f.FilePath);

    // Two callers (a second browser tab) each move one half of the other
    // group at once: each half alone leaves the other, together none.
    const h = r.Groups[1];
    assert.ok(h.Files.length >= 2, `group of ${h.Files.length}`);
    const half = Math.floor(h.Files.length / 2);
    const halves = [h.Files.slice(0, half), h.Files.slice(half)];
    const outs = await Promise.all(
      halves.map((files) => s.call('QuarantineSimilarFiles', files.map((f) => f.FileIndex), db, pathsOf({ Files: files }))),
    );
    const said = outs.map((o) => o.result.Message).join(' / ');
    assert.ok(outs.flatMap((o) => o.result.Deleted).length < h.Files.length, said);
    assert.ok(h.Files.some((f) => existsSync(f.FilePath)), `a picture of the group stays on disk: ${said}`);
  });
});

test('an ignored group stays hidden until one of its pictures changes, and an ignored picture leaves its group', { skip }, async () => {
  await withArchive(async (s, db, _made, root) => {
    const search = async () => (await s.call('StartSimilarSearch', db, 10)).result;
    let r = await search();
    assert.equal(r.Groups.length, 2);
    const [a, b] = r.Groups.map(pathsOf);
    assert.deepEqual(await s.call('IgnoreSimilarGroup', a, db), { status: 200, result: null });
    // A picture of the other group, not its best one.
    assert.deepEqual(await s.call('IgnoreSimilarFile', b[1], db), { status: 200, result: null });

    r = await search();
    assert.match(r.Message, /^Found 1 group of similar pictures \(3 pictures\) among .*; 1 ignored group not shown$/);
    assert.deepEqual(r.Groups.map(pathsOf), [b.filter((p) => p !== b[1])]);
    const listing = async () => (await s.call('ListIgnored', db)).result.Entries.map((e) => [e.Kind, e.Files, e.Stale]);
    assert.deepEqual(await listing(), [['picture', 1, false], ['similar', a.length, false]]);
    // What is hidden cannot be moved: the numbers shown are the only ones known.
    const moved = (await s.call('QuarantineSimilarFiles', [r.Groups[0].Files[1].FileIndex], db, [r.Groups[0].Files[1].FilePath])).result;
    assert.equal(moved.Deleted.length, 1, moved.Message);

    // A picture of the ignored group changes: the group is back, its entry stale.
    const earlier = new Date(Date.now() - 120_000);
    utimesSync(a[1], earlier, earlier);
    await s.call('StartScan', [root], false, true);
    r = await search();
    assert.ok(r.Groups.some((g) => pathsOf(g).includes(a[0])), r.Message);
    assert.doesNotMatch(r.Message, /ignored/);
    assert.deepEqual((await listing()).map(([kind, , stale]) => [kind, stale]), [['picture', false], ['similar', true]]);

    // Refusals say why.
    assert.match((await s.call('IgnoreSimilarGroup', [a[0]], db)).error, /at least two files/);
    assert.match((await s.call('IgnoreSimilarFile', join(root, 'none.jpg'), db)).error, /is not in the index$/);
  });
});

test('turned and mirrored copies join their group only when the search is asked to match them', { skip }, async () => {
  const root = mkdtempSync(join(tmpdir(), 'dorvane-similar-turns-'));
  const made = similarFolder(root, ['beach']);
  const { original } = made.beach;
  const turned = join(root, 'beach', 'turned.jpg');
  const mirrored = join(root, 'beach', 'mirrored.png');
  execFileSync('vips', ['rot', original, turned, 'd90']);
  execFileSync('vips', ['flip', original, mirrored, 'horizontal']);
  const s = await startDorvane({
    configText: `scan_root: ${root}\nmin_file_size: 0\nvalid_extensions: []\nsimilar_turns: true\n`,
  });
  try {
    // The setting presets the page's switch.
    assert.equal((await s.call('GetConfig')).result.SimilarTurns, true);
    await s.call('StartScan', [root], false, true);
    const db = join(root, 'Dorvane.db');
    const groupOf = (r) => r.Groups.find((g) => pathsOf(g).includes(original));
    // Without the switch (an older caller leaves it out): as before.
    const plain = (await s.call('StartSimilarSearch', db, 10)).result;
    assert.deepEqual(pathsOf(groupOf(plain)).sort(), [original, ...made.beach.variants].sort());
    assert.equal((await s.call('StartSimilarSearch', db, 10, false)).result.Groups.length, plain.Groups.length);
    // With it: the turned and the mirrored copy join, near their best picture
    // (the mirrored PNG: as many pixels, the larger file), and nothing is
    // decoded again (the first pass kept the mirror hashes).
    const on = (await s.call('StartSimilarSearch', db, 10, true)).result;
    assert.equal(on.Decoded, 0);
    const group = groupOf(on);
    assert.deepEqual(pathsOf(group).sort(), [original, turned, mirrored, ...made.beach.variants].sort());
    for (const f of group.Files) assert.ok(f.Distance <= 4, `${f.FilePath}: ${f.Distance}`);
    assert.ok(!pathsOf(group).includes(join(root, 'unrelated.jpg')));
  } finally {
    await s.stop();
    rmSync(root, { recursive: true, force: true });
  }
});
