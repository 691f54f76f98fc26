// The command line against the real executable: each subcommand's main path
// with its pinned CSV/JSON columns, bad usage, an index held by another
// program, Ctrl+C during a scan, and --keep ... --quarantine never taking a
// group's last copy.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, rmSync, writeFileSync, readdirSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { startDorvane } from '../bridge/harness.mjs';

const BIN = process.env.DORVANE_BIN;
if (!BIN) throw new Error('DORVANE_BIN must name the built dorvane executable');

function content(seed, size) {
  const b = Buffer.alloc(size);
  for (let i = 0; i < size; i++) b[i] = (seed * 31 + i * 7 + (i >> 8)) & 0xff;
  return b;
}

// Three copies of one clip, two of another, one unique file.
const TREE = {
  'a/clip.mp4': [1, 4096],
  'b/clip copy.mp4': [1, 4096],
  'c/deep/clip.mp4': [1, 4096],
  'a/talk.mov': [2, 3000],
  'b/talk.mov': [2, 3000],
  'a/unique.mp4': [3, 5000],
};
const GROUPS = [
  ['a/clip.mp4', 'b/clip copy.mp4', 'c/deep/clip.mp4'],
  ['a/talk.mov', 'b/talk.mov'],
];

function fixture(tree = TREE) {
  const dir = mkdtempSync(join(tmpdir(), 'dorvane-cli-'));
  const root = join(dir, 'root');
  for (const [rel, [seed, size]] of Object.entries(tree)) {
    const p = join(root, rel);
    mkdirSync(dirname(p), { recursive: true });
    writeFileSync(p, content(seed, size));
  }
  const config = join(dir, 'dorvane.yaml');
  const db = join(root, 'Dorvane.db');
  const run = (args, opts = {}) => {
    const r = spawnSync(BIN, [...args, '--config', config, '--db', db], {
      encoding: 'utf8',
      timeout: 60000,
      ...opts,
    });
    return { code: r.status, out: r.stdout, err: r.stderr };
  };
  return { dir, root, db, config, run, cleanup: () => rmSync(dir, { recursive: true, force: true }) };
}

function csvRows(text) {
  const lines = text.split('\r\n').filter((l) => l !== '');
  return { header: lines[0], rows: lines.slice(1) };
}

test('every subcommand: main path, with the columns pinned', async (t) => {
  const f = fixture();
  t.after(f.cleanup);
  const scan = f.run(['scan', '--hash', f.root]);
  assert.equal(scan.code, 0, scan.err);
  assert.match(scan.out, /^Scan complete\. Added: 6 files/);
  assert.equal(scan.err, '', 'no progress when standard error is not a terminal');

  await t.test('dupes --format json: the true groups', () => {
    const r = f.run(['dupes', '--format', 'json']);
    assert.equal(r.code, 0, r.err);
    const groups = JSON.parse(r.out);
    const got = groups.map((g) => g.files.map((x) => x.path.slice(f.root.length + 1)).sort()).sort();
    assert.deepEqual(got, GROUPS.map((g) => [...g].sort()).sort());
    assert.deepEqual(Object.keys(groups[0]), ['group', 'hash', 'size', 'confirmed', 'files']);
    assert.deepEqual(Object.keys(groups[0].files[0]), ['path', 'name', 'size', 'created']);
    assert.match(groups[0].files[0].created, /^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ$|^$/);
  });

  await t.test('dupes --confirm --format csv', () => {
    const r = f.run(['dupes', '--confirm', '--format', 'csv']);
    assert.equal(r.code, 0, r.err);
    const { header, rows } = csvRows(r.out);
    assert.equal(header, 'group,hash,size,confirmed,path,name,created');
    assert.equal(rows.length, 5);
    assert.ok(rows.every((row) => row.split(',')[3] === 'true'), r.out);
    // A space inside a name needs no quotes; the row holds the path as it is.
    assert.ok(rows.some((row) => row.includes(`,${join(f.root, 'b/clip copy.mp4')},clip copy.mp4,`)), r.out);
  });

  await t.test('compare FOLDER', () => {
    const outside = join(f.dir, 'incoming');
    mkdirSync(outside);
    writeFileSync(join(outside, 'again.mp4'), content(3, 5000));
    writeFileSync(join(outside, 'new.mp4'), content(9, 2048));
    const r = f.run(['compare', outside, '--format', 'csv']);
    assert.equal(r.code, 0, r.err);
    const { header, rows } = csvRows(r.out);
    assert.equal(header, 'status,path,size,hash,indexed_path');
    assert.equal(rows.length, 2);
    assert.ok(rows[0].startsWith(`duplicate,${join(outside, 'again.mp4')},5000,`), rows[0]);
    assert.ok(rows[0].endsWith(`,${join(f.root, 'a/unique.mp4')}`), rows[0]);
    assert.ok(rows[1].startsWith(`unique,${join(outside, 'new.mp4')},2048,`), rows[1]);
  });

  await t.test('search WORDS and --regex', () => {
    const r = f.run(['search', 'talk', '--format', 'csv']);
    assert.equal(r.code, 0, r.err);
    const { header, rows } = csvRows(r.out);
    assert.equal(header, 'path,name,size,created');
    assert.deepEqual(rows.map((row) => row.split(',')[1]).sort(), ['talk.mov', 'talk.mov']);
    const re = f.run(['search', '--regex', 'uniq.e', '--format', 'json']);
    assert.equal(re.code, 0, re.err);
    assert.deepEqual(JSON.parse(re.out).map((x) => x.name), ['unique.mp4']);
    assert.deepEqual(Object.keys(JSON.parse(re.out)[0]), ['path', 'name', 'size', 'created']);
  });

  await t.test('sizes [FOLDER]', () => {
    const r = f.run(['sizes', '--format', 'csv']);
    assert.equal(r.code, 0, r.err);
    const { header, rows } = csvRows(r.out);
    assert.equal(header, 'path,name,kind,files,size,percent,cumulative_percent');
    const a = rows.find((row) => row.split(',')[1] === 'a');
    assert.ok(a, r.out);
    assert.deepEqual(a.split(',').slice(2, 5), ['folder', '3', String(4096 + 3000 + 5000)]);
    const text = f.run(['sizes', join(f.root, 'c')]);
    assert.equal(text.code, 0, text.err);
    assert.match(text.out, /deep\/\n/);
  });

  await t.test('quarantine list on an empty quarantine', () => {
    const r = f.run(['quarantine', 'list', '--format', 'csv']);
    assert.equal(r.code, 0, r.err);
    assert.equal(r.out, 'id,original_path,held_path,size,quarantined_at\r\n');
  });

  await t.test('--help names the configuration in force', () => {
    const r = f.run(['dupes', '--help']);
    assert.equal(r.code, 0);
    assert.match(r.out, /^usage: dorvane dupes/);
    assert.ok(r.out.includes(`Configuration in force: ${f.config} (--config)`), r.out);
  });
});

test('bad usage exits 2 and says why', async (t) => {
  const f = fixture();
  t.after(f.cleanup);
  const cases = [
    [['scan', '--bogus'], /unknown option --bogus/],
    [['dupes', '--format', 'xml'], /unknown format 'xml'/],
    [['dupes', '--quarantine'], /need --keep/],
    [['dupes', '--keep', 'first'], /one of --quarantine, --delete, --link or --clone/],
    [['dupes', '--keep', 'first', '--link', '--clone'], /one of --quarantine, --delete, --link or --clone/],
    [['dupes', '--clone'], /need --keep RULE/],
    [['dupes', '--keep', 'largest', '--quarantine'], /unknown --keep rule 'largest'/],
    [['dupes', '--keep', 'first', '--delete'], /--delete without a terminal needs --yes/],
    [['compare'], /compare needs one FOLDER/],
    [['search'], /search needs WORDS/],
    [['quarantine', 'shred'], /unknown quarantine action 'shred'/],
    [['quarantine', 'empty'], /needs --yes/],
  ];
  for (const [args, why] of cases) {
    const r = f.run(args);
    assert.equal(r.code, 2, `${args.join(' ')}: ${r.err}`);
    assert.match(r.err, why, args.join(' '));
  }
  assert.equal(existsSync(f.db), false, 'bad usage creates no index');
});

test('an index held by another program: refused with 3, or waited for with --wait', async (t) => {
  const f = fixture();
  t.after(f.cleanup);
  assert.equal(f.run(['scan']).code, 0);
  // flock(1) takes the same lock a running Dorvane operation holds.
  const holder = spawn('flock', [f.root, 'sleep', '2'], { stdio: 'ignore' });
  t.after(() => holder.kill());
  await new Promise((r) => setTimeout(r, 300));
  const refused = f.run(['dupes']);
  assert.equal(refused.code, 3, refused.err);
  assert.match(refused.err, /another operation or Dorvane program is working on/);
  const waited = f.run(['dupes', '--wait', '--format', 'json']);
  assert.equal(waited.code, 0, waited.err);
  assert.equal(JSON.parse(waited.out).length, 2);
});

test('browser mode and the command line exclude each other on one index', async (t) => {
  const f = fixture();
  t.after(f.cleanup);
  const s = await startDorvane({ configText: `scan_root: ${f.root}\n` });
  t.after(() => s.stop());
  // While the command line holds the index, the page's scan is refused.
  const holder = spawn('flock', [f.root, 'sleep', '2'], { stdio: 'ignore' });
  t.after(() => holder.kill());
  await new Promise((r) => setTimeout(r, 300));
  const refused = await s.call('StartScan', [f.root], false, false);
  assert.match(refused.result.Message, /^Another operation is already running/);
  await new Promise((r) => holder.on('exit', r));
  const done = await s.call('StartScan', [f.root], false, false);
  assert.match(done.result.Message, /^Scan complete/);
});

test('Ctrl+C during a scan stops it cleanly: exit 4, a sound index, a rescan completes', async (t) => {
  const tree = {};
  for (let i = 0; i < 12000; i++) tree[`d${i % 40}/f${i}.mp4`] = [i, 1100];
  const f = fixture(tree);
  t.after(f.cleanup);
  const child = spawn(BIN, ['scan', '--hash', '--config', f.config, '--db', f.db], { stdio: 'ignore' });
  const exited = new Promise((r) => child.on('exit', (code) => r(code)));
  // Once the index exists the scan is writing rows.
  for (let i = 0; i < 400 && !existsSync(f.db); i++) await new Promise((r) => setTimeout(r, 10));
  await new Promise((r) => setTimeout(r, 50));
  child.kill('SIGINT');
  assert.equal(await exited, 4);
  const check = spawnSync('sqlite3', [f.db, 'PRAGMA integrity_check;'], { encoding: 'utf8' });
  assert.equal(check.stdout.trim(), 'ok');
  const again = f.run(['scan', '--hash']);
  assert.equal(again.code, 0, again.err);
  const count = spawnSync('sqlite3', [f.db, 'SELECT count(*) FROM files;'], { encoding: 'utf8' });
  assert.equal(count.stdout.trim(), '12000');
});

test('--keep ... --quarantine keeps one copy of each group, never the last one twice', async (t) => {
  await t.test('first: the first path of each group stays, the others move', () => {
    const f = fixture();
    t.after(f.cleanup);
    assert.equal(f.run(['scan']).code, 0);
    const r = f.run(['dupes', '--keep', 'first', '--quarantine', '--format', 'json']);
    assert.equal(r.code, 0, r.err);
    assert.deepEqual(JSON.parse(r.out).problems, []);
    for (const group of GROUPS) {
      const left = group.filter((rel) => existsSync(join(f.root, rel)));
      assert.deepEqual(left, [[...group].sort()[0]]);
    }
    const listed = JSON.parse(f.run(['quarantine', 'list', '--format', 'json']).out);
    assert.equal(listed.length, 3);
    assert.deepEqual(Object.keys(listed[0]), ['id', 'original_path', 'held_path', 'size', 'quarantined_at']);
    const restored = f.run(['quarantine', 'restore']);
    assert.equal(restored.code, 0, restored.err);
    for (const rel of Object.keys(TREE)) assert.ok(existsSync(join(f.root, rel)), rel);
  });

  await t.test('a keeper changed since the scan: its group loses nothing', () => {
    const f = fixture();
    t.after(f.cleanup);
    assert.equal(f.run(['scan', '--hash']).code, 0);
    // The first path of its group, same size, other content: the index still
    // groups it, and only the proof against the kept file can tell.
    writeFileSync(join(f.root, 'a/talk.mov'), content(7, 3000));
    const r = f.run(['dupes', '--keep', 'first', '--quarantine']);
    assert.equal(r.code, 1, 'done with problems: ' + r.out + r.err);
    assert.match(r.err, /problem: .*talk\.mov/);
    assert.ok(existsSync(join(f.root, 'b/talk.mov')), 'the only copy of its content stays');
    assert.ok(existsSync(join(f.root, 'a/clip.mp4')));
    assert.ok(!existsSync(join(f.root, 'b/clip copy.mp4')), 'the other group is handled');
  });

  await t.test('folder=PATH: a group without a copy there is left whole', () => {
    const f = fixture();
    t.after(f.cleanup);
    assert.equal(f.run(['scan']).code, 0);
    const r = f.run(['dupes', '--keep', `folder=${join(f.root, 'c')}`, '--quarantine', '--format', 'json']);
    assert.equal(r.code, 1, r.err);
    const outcome = JSON.parse(r.out);
    assert.equal(outcome.problems.length, 1);
    assert.match(outcome.problems[0], /no copy in .*\/c, nothing removed/);
    assert.ok(existsSync(join(f.root, 'c/deep/clip.mp4')));
    assert.ok(!existsSync(join(f.root, 'a/clip.mp4')));
    assert.ok(existsSync(join(f.root, 'a/talk.mov')) && existsSync(join(f.root, 'b/talk.mov')));
    assert.ok(readdirSync(f.root).includes('Dorvane-Quarantine'));
  });
});

// The pid's flock() locks, from /proc/locks ("1: FLOCK  ADVISORY  WRITE 4711 08:01:2 0 EOF").
function holdsFlock(pid) {
  const text = spawnSync('cat', ['/proc/locks'], { encoding: 'utf8' }).stdout;
  return text.split('\n').some((l) => {
    const f = l.trim().split(/\s+/);
    return f[1] === 'FLOCK' && f[4] === String(pid);
  });
}

test("the page's deletes, quarantine moves, restores and copies wait for no command line: refused while one runs", async (t) => {
  const tree = { ...TREE };
  for (let i = 0; i < 4000; i++) tree[`many/d${i % 20}/f${i}.mp4`] = [100 + i, 1500];
  const f = fixture(tree);
  t.after(f.cleanup);
  assert.equal(f.run(['scan']).code, 0);
  const s = await startDorvane({ configText: `scan_root: ${f.root}\nverify_full_hash_before_delete: false\n` });
  t.after(() => s.stop());
  const at = (rel) => join(f.root, rel);
  const held = await s.call('QuarantineFilesByPaths', [at('a/talk.mov')], f.db);
  assert.deepEqual(held.result.Deleted, [at('a/talk.mov')], held.result.Message);
  const listed = (await s.call('ListQuarantine', f.db)).result.Items;
  assert.equal(listed.length, 1);

  // A command line that holds the index, caught (and kept) holding it.
  const child = spawn(BIN, ['scan', '--hash', '--config', f.config, '--db', f.db], { stdio: 'ignore' });
  const exited = new Promise((r) => child.on('exit', (code) => r(code)));
  t.after(() => child.kill('SIGKILL'));
  let holding = false;
  for (let i = 0; i < 2000 && !holding && child.exitCode === null; i++) {
    holding = holdsFlock(child.pid);
    if (!holding) await new Promise((r) => setTimeout(r, 5));
  }
  assert.ok(holding, 'the command line took the index lock');
  child.kill('SIGSTOP');

  const refused = /^Refused: another Dorvane program \(a command line, a timer or another window\) is working on this index; nothing was changed\./;
  const dest = join(f.dir, 'copies');
  mkdirSync(dest);
  const cases = [
    ['delete by path', () => s.call('DeleteFilesByPaths', [at('b/talk.mov')], f.db), (r) => r.Message, 'b/talk.mov'],
    ['quarantine by path', () => s.call('QuarantineFilesByPaths', [at('b/talk.mov')], f.db), (r) => r.Message, 'b/talk.mov'],
    ['restore', () => s.call('RestoreFromQuarantine', [listed[0].Id], f.db), (r) => r.Message, null],
    ['copy', () => s.call('CopyFiles', [at('a/unique.mp4')], dest, 'skip', false, f.db), (r) => r.Errors[0], 'a/unique.mp4'],
  ];
  for (const [what, call, text, kept] of cases) {
    const r = await call();
    assert.equal(r.status, 200, what);
    assert.match(text(r.result) ?? '', refused, `${what}: ${JSON.stringify(r.result)}`);
    if (kept) assert.ok(existsSync(at(kept)), `${what}: ${kept} is still there`);
  }
  assert.deepEqual(readdirSync(dest), [], 'nothing was copied');
  assert.equal(existsSync(at('a/talk.mov')), false, 'the held file was not restored');

  child.kill('SIGCONT');
  assert.equal(await exited, 0);
  // Once the command line has finished, the same requests go through.
  const restored = await s.call('RestoreFromQuarantine', [listed[0].Id], f.db);
  assert.deepEqual(restored.result.Done, [listed[0].Id], restored.result.Message);
  const deleted = await s.call('DeleteFilesByPaths', [at('b/talk.mov')], f.db);
  assert.deepEqual(deleted.result.Deleted, [at('b/talk.mov')], deleted.result.Message);
});
