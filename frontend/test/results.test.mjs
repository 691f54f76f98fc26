import { test } from 'node:test';
import assert from 'node:assert/strict';
import { loadModule } from './load.mjs';

const t = await loadModule('table.ts');
const r = await loadModule('results.ts');
const m = await loadModule('matcher.ts');

const compareCols = [
  { k: 'chk', w: 36 },
  { k: 'open', w: 38 },
  { k: 'name', label: 'Name', frac: 0.36, min: 120 },
  { k: 'dir', label: 'Folder', frac: 0.5, min: 120 },
  { k: 'size', label: 'Size', frac: 0.14, min: 84, right: true },
  { k: 'tools', w: 46 },
];

test('columnWidths: minimum plus share of the free width, stored widths win, floors hold', () => {
  const cases = [
    // 1202 px: available 1200, fixed 120, free 1080, used 324, rest 756.
    { width: 1202, stored: undefined, want: [36, 38, 120 + 272, 120 + 378, 84 + 105, 46] },
    // No width known: the container counts as 1000 px (998 available).
    { width: 0, stored: undefined, want: [36, 38, 120 + 199, 120 + 277, 84 + 77, 46] },
    // A 400 px container counts as 560; free width 440, rest 116.
    { width: 400, stored: undefined, want: [36, 38, 120 + 41, 120 + 58, 84 + 16, 46] },
    // A stored width is kept; the others share the rest by their own fractions.
    { width: 1202, stored: { dir: 300 }, want: [36, 38, 120 + Math.floor((576 * 0.36) / 0.5), 300, 84 + Math.floor((576 * 0.14) / 0.5), 46] },
    // A stored width below the minimum is shown at the minimum.
    { width: 1202, stored: { name: 30 }, want: [36, 38, 120, 120 + Math.floor((756 * 0.5) / 0.64), 84 + Math.floor((756 * 0.14) / 0.64), 46] },
    // Every resizable width stored: nothing is shared out.
    { width: 1202, stored: { name: 200, dir: 200, size: 90 }, want: [36, 38, 200, 200, 90, 46] },
  ];
  for (const c of cases) {
    assert.deepEqual(t.columnWidths(compareCols, c.width, c.stored), c.want, JSON.stringify(c));
  }
  // Without a minimum a column starts at 60; the free width never drops below 320.
  const narrow = [{ k: 'f', w: 900 }, { k: 'a', label: 'A', frac: 1 }];
  assert.deepEqual(t.columnWidths(narrow, 1000), [900, 60 + 260]);
});

test('pagerText and clampPage', () => {
  const cases = [
    [0, 0, 100, ''],
    [0, 12, 100, '12 shown'],
    [0, 100, 100, '100 shown'],
    [0, 101, 100, '1–100 of 101'],
    [1, 101, 100, '101–101 of 101'],
    [2, 25000, 100, '201–300 of 25,000'],
  ];
  for (const [page, total, size, want] of cases) assert.equal(r.pagerText(page, total, size), want);
  assert.deepEqual(r.clampPage(7, 250, 100), { page: 2, pages: 3 });
  assert.deepEqual(r.clampPage(3, 0, 100), { page: 0, pages: 1 });
  assert.deepEqual(r.clampPage(-1, 10, 100), { page: 0, pages: 1 });
});

test('makeMatcher: words with wildcards, AND over words, OR over fields; expression mode', () => {
  const cases = [
    // query, regex, fields, want
    ['urlaub 2023 jpg', false, ['IMG_1.JPG', '/srv/Urlaub/2023/IMG_1.JPG'], true],
    ['urlaub 2023', false, ['a.jpg', '/srv/urlaub/a.jpg'], false],
    ['a.b', false, ['axb'], false],
    ['a.b', false, ['xa.by'], true],
    ['img?.jpg', false, ['img1.jpg'], true],
    ['img?.jpg', false, ['img.jpg'], false],
    ['img*.jpg', false, ['img_0001.jpg'], true],
    ['(1) [x] $^+{}|\\', false, ['file (1) [x] $^+{}|\\'], true],
    ['a-b/c', false, ['a-b/c'], true],
    ['ä', false, ['Ä.txt'], true],
    ['^/srv/.*\\.jpg$', true, ['x.jpg', '/srv/a/x.jpg'], true],
    ['^x', true, ['ax'], false],
    // An expression is tried on the name too, and letter case counts, as in the backend.
    ['^IMG.*$', true, ['IMG_1.jpg', '/srv/a/IMG_1.jpg'], true],
    ['^img', true, ['IMG_1.jpg', '/srv/a/IMG_1.jpg'], false],
    ['(?i)^img', true, ['IMG_1.jpg', '/srv/a/IMG_1.jpg'], true],
  ];
  for (const [q, re, fields, want] of cases) {
    assert.equal(m.makeMatcher(q, re)(...fields), want, `${q} (${re ? 'regex' : 'words'}) on ${fields}`);
  }
  assert.equal(m.makeMatcher('   ', false), null);
  assert.equal(m.makeMatcher('', true), null);
  assert.throws(() => m.makeMatcher('(', true));
});

test('what each removal frees, in its question and in the selection bar', () => {
  const gain = (Link, Clone, LinkedAlready = 0, SharedAlready = 0) => ({ Link, Clone, LinkedAlready, SharedAlready });
  const cases = [
    ['delete', 2048, undefined, ''],
    ['quarantine', 2048, undefined, 'The space is freed only when the quarantine is emptied.'],
    // Not measured (compared folders): the selection's size is the most it can free.
    ['link', 2048, null, 'Up to 2.00 KB will be freed.'],
    ['clone', 2048, undefined, 'Up to 2.00 KB will be freed.'],
    ['link', 3072, gain(3072, 3072), '3.00 KB will be freed.'],
    // A copy that is the kept file under another name, or keeps a name elsewhere.
    ['link', 3072, gain(1024, 3072, 2), '1.00 KB will be freed. 2 copies are already a name of a file that keeps another name: a link frees nothing there.'],
    // Such a copy still gives its storage to a clone.
    ['clone', 3072, gain(1024, 3072, 2), '3.00 KB will be freed.'],
    ['clone', 3072, gain(0, 0, 0, 1), '0 B will be freed. 1 copy shares its storage with the copy that stays already: a clone frees nothing there.'],
    ['link', 3072, gain(0, 0, 0, 3), '0 B will be freed. 3 copies share their storage with the copy that stays already: a link frees nothing there.'],
  ];
  for (const [action, bytes, g, want] of cases) {
    assert.equal(r.freedSentence(action, bytes, g), want, `${action} ${JSON.stringify(g)}`);
  }
  // The question carries the sentence after its own text, before the note.
  const q = r.removeQuestion('clone', 1, 4096, 'A note.', true, gain(0, 4096));
  assert.ok(q.includes('shares only what is identical. 4.00 KB will be freed.\n\nA note.'), q);
  assert.ok(r.removeQuestion('quarantine', 2, 10, undefined, true).endsWith('until the quarantine is emptied. The space is freed only when the quarantine is emptied.'));
  assert.equal(r.freedReadout('delete'), ' will be freed');
  assert.equal(r.freedReadout('quarantine'), ' to quarantine');
});

test('deleteQuestion and copySummary', () => {
  assert.equal(
    r.deleteQuestion(1, 1536, undefined, true),
    '1 file (1.50 KB) will be deleted from disk. This cannot be undone.',
  );
  assert.equal(
    r.deleteQuestion(3, 0, 'A note.', false),
    '3 files (0 B) will be deleted from disk. This cannot be undone.\n\nA note.\n\n' +
      'Full-hash verification is off: files are compared only by size and the first hash chunk.',
  );
  const cases = [
    [3, 0, 2, '3 files copied to /d; 2 skipped, already in /d'],
    [0, 1, 0, '1 file moved to /d'],
    [0, 0, 0, 'Nothing copied to /d'],
    [0, 0, 9, 'Nothing copied: 9 skipped, already in /d'],
    [1200, 0, 0, '1,200 files copied to /d'],
  ];
  for (const [c, mv, s, want] of cases) assert.equal(r.copySummary(c, mv, s, '/d'), want);
});

test('groupDupes: one entry per compared file in order of first appearance, copies beneath', async () => {
  const c = await loadModule('tabs/compare-model.ts');
  const pair = (Index, NewFilePath, ExistFilePath, NewFileSize = 10) => ({
    Index,
    Hash: 'h',
    NewFileName: NewFilePath.split('/').pop(),
    NewFilePath,
    NewFileSize,
    ExistFileName: ExistFilePath.split('/').pop(),
    ExistFilePath,
    ExistFileSize: NewFileSize,
  });
  const cases = [
    { pairs: [], want: [] },
    {
      // Three copies of one file, interleaved with another file.
      pairs: [pair(0, '/i/a.mp4', '/s/1/a.mp4'), pair(1, '/i/b.mp4', '/s/b.mp4', 7), pair(2, '/i/a.mp4', '/s/2/a.mp4', 99), pair(3, '/i/a.mp4', '/s/3/x.mp4')],
      want: [
        ['/i/a.mp4', 0, 10, ['/s/1/a.mp4', '/s/2/a.mp4', '/s/3/x.mp4']],
        ['/i/b.mp4', 1, 7, ['/s/b.mp4']],
      ],
    },
    {
      // Names that differ only in letter case are two files on this system.
      pairs: [pair(0, '/i/Case.mp4', '/s/c.mp4'), pair(1, '/i/case.mp4', '/s/c.mp4')],
      want: [
        ['/i/Case.mp4', 0, 10, ['/s/c.mp4']],
        ['/i/case.mp4', 1, 10, ['/s/c.mp4']],
      ],
    },
  ];
  for (const { pairs, want } of cases) {
    const got = c.groupDupes(pairs).map((e) => [e.path, e.index, e.size, e.refs.map((r) => r.path)]);
    assert.deepEqual(got, want);
  }
  const folders = [
    ['/srv/a/b.mp4', 'b.mp4', '/srv/a'],
    ['/x.mp4', 'x.mp4', '/'],
    // A backslash inside a POSIX name is not a separator.
    ['/srv/we\\ird.mp4', 'we\\ird.mp4', '/srv'],
    ['C:\\a\\b.mp4', 'b.mp4', 'C:\\a'],
    ['/srv/a/b.mp4', '', '/srv/a'],
  ];
  for (const [path, name, want] of folders) assert.equal(c.folderOf(path, name), want, path);
});

test('quarantineOffReason: only a compared folder below the index folder can use the quarantine', async () => {
  const c = await loadModule('tabs/compare-model.ts');
  const cases = [
    ['/srv/archive/Dorvane.db', '/srv/archive/import', ''],
    ['/srv/archive/Dorvane.db', '/srv/archive', ''],
    ['/srv/archive/Dorvane.db', '/srv/archive/', ''],
    ['/srv/archive/Dorvane.db', '/srv/archived', 'off'],
    ['/srv/archive/Dorvane.db', '/home/u/import', 'off'],
    ['D:\\Archiv\\Dorvane.db', 'd:/archiv/Import', ''],
    ['D:\\Archiv\\Dorvane.db', 'E:\\Import', 'off'],
    ['', '/x', ''],
  ];
  for (const [db, folder, want] of cases) {
    const got = c.quarantineOffReason(db, folder);
    assert.equal(got === '' ? '' : 'off', want, `${db} ${folder}`);
  }
  assert.equal(
    c.quarantineOffReason('/srv/archive/Dorvane.db', '/mnt/card'),
    'Move to quarantine is off: the quarantine holds only files below the scan root /srv/archive, and this folder is outside it.',
  );
});

test('aloneWarning: how many of the files exist nowhere else, in words', () => {
  const cases = [
    [0, 3, ''],
    [2, 5, '2 of these files have no other copy in the index: they will be gone for good.'],
    [1, 5, '1 of these files has no other copy in the index: it will be gone for good.'],
    [1, 1, 'This file has no other copy in the index: it will be gone for good.'],
    [4, 4, 'None of these 4 files has another copy in the index: they will be gone for good.'],
  ];
  for (const [alone, count, want] of cases) assert.equal(r.aloneWarning(alone, count), want);
});

test('scan: folders sent and the outcome of a finished scan', async () => {
  const s = await loadModule('tabs/scan-model.ts');
  const cases = [
    [['/r/a'], '/r/', false, ['/r/a']],
    [[], '/r/', true, ['/r/']],
    [['/r/a', '/r/'], '/r/', true, ['/r/a', '/r/']],
  ];
  for (const [checked, root, withRoot, want] of cases) assert.deepEqual(s.scanFolders(checked, root, withRoot), want);
  // The kind decides, never the wording: a refusal worded like a success is
  // still an error, and a stop with problems still warns.
  const outcomes = [
    ['Scan complete. Added: 1 files', ['/r/x: gone'], 'complete', 'Scan complete. Added: 1 files', 'warn'],
    ['Scan stopped', [], 'stopped', 'Scan stopped', ''],
    ['Scan stopped', ['/r/x: gone'], 'stopped', 'Scan stopped', 'warn'],
    ['Scan complete. Added: 0 files', [], 'complete', 'Scan complete. Added: 0 files', 'ok'],
    ['Another operation is already running. Stop it or wait until it has finished.', [], 'refused', 'Another operation is already running. Stop it or wait until it has finished.', 'error'],
    ['No folders selected', [], 'refused', 'No folders selected', 'error'],
  ];
  for (const [msg, errors, resultKind, text, kind] of outcomes) {
    assert.deepEqual(s.scanOutcome(msg, errors, resultKind), { text, kind }, msg);
  }
  // A scan whose index could not be written is a failure, never shown as complete.
  const failed = 'Scan failed: 1 of 1 folders could not be scanned. Added: 0 files';
  assert.deepEqual(s.scanOutcome(failed, ['/r: database or disk is full'], 'failed'), {
    text: failed,
    kind: 'error',
  });
  assert.equal(s.scanOutcome(failed, [], 'failed').kind, 'error');
});

test('the status of an outcome follows its kind, never its wording', async () => {
  const s = await loadModule('status.ts');
  const cases = [
    ['done', 'ok'],
    ['problems', 'warn'],
    ['stopped', 'warn'],
    // Nothing was done: a refusal, a busy index, a failure, or no answer at all.
    ['refused', 'error'],
    ['busy', 'error'],
    ['failed', 'error'],
    [undefined, 'error'],
  ];
  for (const [kind, want] of cases) assert.equal(s.outcomeStatus(kind), want, String(kind));
});
