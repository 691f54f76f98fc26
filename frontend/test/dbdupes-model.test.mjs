import { test } from 'node:test';
import assert from 'node:assert/strict';
import { loadModule } from './load.mjs';

const m = await loadModule('tabs/dbdupes-model.ts');

let next = 0;
/** A group of files given as [path, created] pairs; numbers run on across groups. */
function group(size, ...files) {
  return {
    FileSize: size,
    Files: files.map(([path, created = 0]) => ({
      FileIndex: next++,
      FileName: path.split(/[\\/]/).pop(),
      FilePath: path,
      FileSize: size,
      FileCreated: created,
      FileCreatedStr: created ? String(created) : '',
    })),
  };
}
const paths = (g, sel) => g.Files.filter((f) => sel.has(f.FileIndex)).map((f) => f.FilePath);
const keptPath = (rule, g) => g.Files[m.keeperOf(rule, g.Files)].FilePath;

test('keep rules pick the file the user expects', () => {
  const cases = [
    // [rule, files, kept path]
    ['first', [['/f/Photo10.jpg'], ['/f/Photo2.jpg']], '/f/Photo2.jpg'],
    ['first', [['/f/b.jpg'], ['/f/A.jpg'], ['/f/c.jpg']], '/f/A.jpg'],
    ['first', [['C:\\x\\B\\z.jpg'], ['C:\\x\\a\\z.jpg']], 'C:\\x\\a\\z.jpg'],
    ['oldest', [['/a', 300], ['/b', 100], ['/c', 200]], '/b'],
    ['newest', [['/a', 300], ['/b', 100], ['/c', 400]], '/c'],
    ['oldest', [['/a'], ['/b'], ['/c']], '/a'], // no dates: the first file
    ['newest', [['/a'], ['/b'], ['/c']], '/a'],
    ['oldest', [['/a'], ['/b', 999], ['/c']], '/b'], // the one known date wins
    ['newest', [['/a'], ['/b', 5], ['/c']], '/b'],
    ['oldest', [['/a', 50], ['/b', 50]], '/a'], // equal dates: listed first
    ['newest', [['/a', 50], ['/b', 50]], '/a'],
    ['shortest', [['/long/x'], ['/s/xy'], ['/t/yz']], '/s/xy'], // equal lengths: listed first
  ];
  for (const [rule, files, want] of cases) {
    assert.equal(keptPath(rule, group(10, ...files)), want, `${rule} ${JSON.stringify(files)}`);
  }
});

test('a rule selects all but one file in every group, in list order', () => {
  const groups = [group(5, ['/a/1'], ['/b/1'], ['/c/1']), group(7, ['/x/2', 10], ['/y/2', 20])];
  for (const rule of ['first', 'oldest', 'newest', 'shortest']) {
    const sel = m.ruleSelection(groups, rule);
    assert.equal(sel.size, 3, rule);
    for (const g of groups) assert.equal(m.fullySelected(g, sel), false, rule);
  }
  assert.deepEqual([...m.ruleSelection(groups, 'newest')], [groups[0].Files[1].FileIndex, groups[0].Files[2].FileIndex, groups[1].Files[0].FileIndex]);
});

test('reference copies: no rule and no folder choice selects them, and their group keeps them', () => {
  const refOf = (g, ...refPaths) => {
    for (const f of g.Files) if (refPaths.includes(f.FilePath)) f.Reference = true;
    return g;
  };
  const cases = [
    // [files, reference paths, rule, selected paths]
    // The rule would keep /a (first) or /b (oldest); the reference copy stays instead.
    [[['/a/x', 10], ['/b/x', 5], ['/ref/x', 20]], ['/ref/x'], 'first', ['/a/x', '/b/x']],
    [[['/a/x', 10], ['/b/x', 5], ['/ref/x', 20]], ['/ref/x'], 'oldest', ['/a/x', '/b/x']],
    // Two reference copies: both stay.
    [[['/a/x'], ['/ref/x'], ['/ref/y']], ['/ref/x', '/ref/y'], 'shortest', ['/a/x']],
    // Only reference copies: nothing is selected.
    [[['/ref/x'], ['/ref/y']], ['/ref/x', '/ref/y'], 'newest', []],
  ];
  for (const [files, refs, rule, want] of cases) {
    const g = refOf(group(10, ...files), ...refs);
    assert.deepEqual(paths(g, m.ruleSelection([g], rule)), want, `${rule} ${JSON.stringify(files)}`);
  }
  const g = refOf(group(10, ['/ref/sub/x'], ['/ref/sub/y'], ['/b/x']), '/ref/sub/x');
  assert.deepEqual(paths(g, m.folderSelection([g], '/ref/sub').sel), ['/ref/sub/y']);
});

test('inside a folder: Windows paths ignore case and slash direction, POSIX paths do neither', () => {
  const cases = [
    // [folder, path, inside]
    ['C:\\Fotos', 'c:/fotos/2023/a.jpg', true],
    ['C:\\Fotos\\', 'C:\\FOTOS\\a.jpg', true],
    ['c:/fotos/', 'C:\\Fotos\\Sub\\a.jpg', true],
    ['C:\\Fotos', 'C:\\Fotos2\\a.jpg', false],
    ['C:\\', 'C:\\a.jpg', true],
    ['\\\\nas\\share\\Photos', '\\\\NAS\\share\\photos\\a.jpg', true],
    ['/a/Photos', '/a/Photos/x.jpg', true],
    ['/a/Photos/', '/a/Photos/sub/x.jpg', true],
    ['/a/Photos', '/a/photos/x.jpg', false],
    ['/a/Photo', '/a/Photos/x.jpg', false],
    ['/a/Photos', '/a/Photos\\x.jpg', false], // a backslash is part of the name
    ['/', '/x.jpg', true],
  ];
  for (const [folder, path, want] of cases) assert.equal(m.insideTest(folder)(path), want, `${folder} ∋ ${path}`);
});

test('folder rule: copies inside are selected, groups entirely inside are left out and counted', () => {
  const mixed = group(1, ['/a/Photos/x.jpg'], ['/b/x.jpg'], ['/a/Photos/sub/x.jpg']);
  const allIn = group(1, ['/a/Photos/y.jpg'], ['/a/Photos/z/y.jpg']);
  const caseTwin = group(1, ['/a/photos/w.jpg'], ['/c/w.jpg']);
  const { sel, skipped } = m.folderSelection([mixed, allIn, caseTwin], '/a/Photos');
  assert.equal(skipped, 1);
  assert.deepEqual(paths(mixed, sel), ['/a/Photos/x.jpg', '/a/Photos/sub/x.jpg']);
  assert.deepEqual(paths(allIn, sel), []);
  assert.deepEqual(paths(caseTwin, sel), []);
});

test('group order: four sorts, stable for equal groups', () => {
  const g = {
    small3: group(10, ['/m/a'], ['/m/b'], ['/m/c']), // 20 reclaimable
    pair20: group(20, ['/k/a'], ['/k/b']), // 20
    pair30: group(30, ['/z/Photo10'], ['/z/x']), // 30
    four5: group(5, ['/z/Photo2'], ['/q'], ['/r'], ['/s']), // 15
    four6: group(6, ['/b/1'], ['/b/2'], ['/b/3'], ['/b/4']), // 18
  };
  const list = Object.values(g);
  const names = (sorted) => sorted.map((x) => Object.keys(g).find((k) => g[k] === x));
  const cases = [
    ['wasted', ['pair30', 'small3', 'pair20', 'four6', 'four5']],
    ['size', ['pair30', 'pair20', 'small3', 'four6', 'four5']],
    ['count', ['four6', 'four5', 'small3', 'pair30', 'pair20']],
    ['path', ['four6', 'pair20', 'small3', 'four5', 'pair30']],
  ];
  for (const [sort, want] of cases) assert.deepEqual(names(m.sortGroups(list, sort)), want, sort);
  assert.deepEqual(names(list), Object.keys(g), 'the input stays as it was');
});

test('filter: every word must occur in one and the same file', () => {
  const words = (q) => {
    const res = q.split(/\s+/).map((w) => new RegExp(w, 'i'));
    return (...fields) => res.every((r) => fields.some((f) => r.test(f)));
  };
  const both = group(1, ['/x/urlaub 2023/a.jpg'], ['/y/b.jpg']);
  const split = group(1, ['/x/urlaub/a.jpg'], ['/y/2023/b.jpg']);
  assert.deepEqual(m.filterGroups([both, split], words('urlaub 2023')), [both]);
  assert.deepEqual(m.filterGroups([both, split], null), [both, split]);
});

test('after a delete: deleted files go, dissolved groups vanish with their selection', () => {
  const three = group(1, ['/a'], ['/b'], ['/c']);
  const two = group(1, ['/d'], ['/e']);
  const untouched = group(1, ['/f'], ['/g']);
  const ix = (g, i) => g.Files[i].FileIndex;
  const sel = new Set([ix(three, 1), ix(two, 0), ix(two, 1), ix(untouched, 0)]);
  const out = m.dropDeleted([three, two, untouched], new Set(['/b', '/d']), sel);
  assert.deepEqual(out.groups.map((g) => g.Files.map((f) => f.FilePath)), [['/a', '/c'], ['/f', '/g']]);
  // /e survived but is no longer a duplicate, so it is no longer selected.
  assert.deepEqual([...out.sel], [ix(untouched, 0)]);
  assert.equal(out.groups[1], untouched);
  assert.equal(m.dropDeleted([three], new Set(), sel).groups[0], three);
});

test('actionable: a wholly selected group is left out of the count and the freed bytes', () => {
  const whole = group(3_000_000, ['/w/a'], ['/w/b']);
  const part = group(1000, ['/p/a'], ['/p/b'], ['/p/c']);
  const groupOf = new Map();
  for (const g of [whole, part]) for (const f of g.Files) groupOf.set(f.FileIndex, g);
  const ix = (g, i) => g.Files[i].FileIndex;
  // In selection order, the whole group's files in between.
  const sel = new Set([ix(part, 2), ix(whole, 0), ix(whole, 1), ix(part, 0)]);
  assert.deepEqual(m.actionable(sel, groupOf), { indices: [ix(part, 2), ix(part, 0)], bytes: 2000, whole: 1 });
  assert.deepEqual(m.actionable(new Set([ix(whole, 0), ix(whole, 1)]), groupOf), { indices: [], bytes: 0, whole: 1 });
  assert.deepEqual(m.actionable(new Set(), groupOf), { indices: [], bytes: 0, whole: 0 });
  assert.equal(m.wholeGroupsNote(0, 'deleted'), '');
  assert.equal(m.wholeGroupsNote(1, 'deleted'), 'Every copy of 1 group is selected: that group is left out, none of its copies is deleted.');
  assert.equal(m.wholeGroupsNote(3, 'moved'), 'Every copy of 3 groups is selected: those groups are left out, none of their copies is moved.');
});

test('unconfirmedNote: how many groups no whole-content comparison vouches for', () => {
  const a = { ...group(1, ['/a'], ['/b']), Confirmed: true };
  const b = group(1, ['/c'], ['/d']);
  const c = group(1, ['/e'], ['/f']);
  assert.equal(m.unconfirmedNote([a]), '');
  assert.equal(m.unconfirmedNote([]), '');
  assert.equal(m.unconfirmedNote([a, b]), '1 of 2 groups is not confirmed: only size and first part match. Confirm groups reads it whole.');
  assert.equal(m.unconfirmedNote([b]), 'The group is not confirmed: only size and first part match. Confirm groups reads it whole.');
  assert.equal(m.unconfirmedNote([b, c]), 'None of the 2 groups is confirmed: only size and first part match. Confirm groups reads them whole.');
});

test('all copies selected: counted per group', () => {
  const a = group(1, ['/a'], ['/b']);
  const b = group(1, ['/c'], ['/d']);
  const sel = new Set([...a.Files.map((f) => f.FileIndex), b.Files[0].FileIndex]);
  assert.equal(m.fullySelectedCount([a, b], sel), 1);
  assert.equal(m.fullySelectedCount([a, b], new Set()), 0);
});

test('refusals are attached to the listed file they name', () => {
  const g = group(1, ['/x/a: b.jpg'], ['/x/a'], ['/y/c.jpg']);
  const r = m.refusals([g], [
    { Path: '/x/a: b.jpg', Code: 'LastCopy', Detail: 'refusing to delete the last copy in group #1' },
    { Path: '/y/c.jpg', Code: 'Differs', Detail: 'full-hash mismatch: files are not identical' },
    { Path: '/y/c.jpg', Code: 'Other', Detail: 'a second problem of the same file' },
    { Path: '/z/unlisted.jpg', Code: 'Changed', Detail: 'not deleted, the file changed since the scan' },
    { Path: '', Code: 'NotFound', Detail: 'index 99 not found' },
  ]);
  assert.deepEqual([...r.entries()], [
    [g.Files[0].FileIndex, 'refusing to delete the last copy in group #1'],
    [g.Files[2].FileIndex, 'full-hash mismatch: files are not identical'],
  ]);
});

test('confirmation: reclaimable space counts an entry with hard links once; the selection bar says how much of the selection is confirmed', () => {
  const a = group(1000, ['/c/a1'], ['/c/a2'], ['/c/a3']);
  a.Confirmed = true;
  // One entry stands for three paths of the same file.
  a.Files[1].HardLinks = ['/c/link1', '/c/link2'];
  const b = group(10, ['/u/b1'], ['/u/b2']);
  assert.equal(m.wasted(a), 2000);
  assert.deepEqual(m.hardLinks(a.Files[1]), ['/c/link1', '/c/link2']);
  assert.deepEqual(m.hardLinks(b.Files[0]), []);
  const [a1, a2, a3] = a.Files.map((f) => f.FileIndex);
  const [b1] = b.Files.map((f) => f.FileIndex);
  const cases = [
    // [groups, selection, note]
    [[a, b], [], ''],
    [[a, b], [a2, a3, b1], '2 of 3 selected files in confirmed groups'],
    [[a, b], [b1], '0 of 1 selected file in confirmed groups'],
    [[a, b], [a1], '1 of 1 selected file in confirmed groups'],
    // Before any confirmation there is nothing to vouch for.
    [[b], [b1], ''],
  ];
  for (const [groups, sel, want] of cases) {
    assert.equal(m.confirmedNote(groups, new Set(sel)), want, JSON.stringify(sel));
  }
});

test('remapSelection follows the files by path into a confirmation\'s new numbers', () => {
  const before = group(100, ['/x/1'], ['/x/2'], ['/x/3'], ['/x/near']);
  const byIndex = new Map(before.Files.map((f) => [f.FileIndex, f]));
  const [i1, i2, , near] = before.Files.map((f) => f.FileIndex);
  // The near duplicate was split off and dropped; the rest renumbered in another order.
  const after = group(100, ['/x/3'], ['/x/2'], ['/x/1']);
  const [n3, n2, n1] = after.Files.map((f) => f.FileIndex);
  const sel = m.remapSelection(new Set([i2, near, i1]), byIndex, [after]);
  assert.deepEqual([...sel], [n2, n1], 'old order, dropped file gone');
  assert.ok(!sel.has(n3));
  assert.deepEqual([...m.remapSelection(new Set(), byIndex, [after])], []);
});
