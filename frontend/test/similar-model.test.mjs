import { test } from 'node:test';
import assert from 'node:assert/strict';
import { loadModule } from './load.mjs';

const m = await loadModule('tabs/similar-model.ts');

let next = 0;
/** A group of pictures given as [path, width, height, size, mtime]; numbers run on across groups. */
function group(...files) {
  return {
    Files: files.map(([path, w, h, size, mtime = 0], i) => ({
      FileIndex: next++,
      FilePath: path,
      FileSize: size,
      ModTime: mtime,
      Created: 0,
      Width: w,
      Height: h,
      Taken: '',
      Format: 'JPEG',
      Distance: i === 0 ? 0 : 3,
    })),
  };
}
const selectedPaths = (groups, sel) => groups.flatMap((g) => g.Files.filter((f) => sel.has(f.FileIndex)).map((f) => f.FilePath));

test('keep rules keep the picture the user expects and select the rest', () => {
  const g = group(
    ['/p/phone.jpg', 1200, 900, 400_000, 300],
    ['/p/camera.jpg', 4000, 3000, 3_000_000, 200],
    ['/p/edit.png', 4000, 3000, 9_000_000, 400],
    ['/p/unknown-time.jpg', 800, 600, 100_000, 0],
  );
  const cases = [
    // [rule, kept path]
    ['resolution', '/p/edit.png'], // equal pixels: the larger file
    ['largest', '/p/edit.png'],
    ['oldest', '/p/camera.jpg'], // a time of 0 is unknown, never the oldest
    ['newest', '/p/edit.png'],
  ];
  for (const [rule, kept] of cases) {
    assert.equal(g.Files[m.keeperOf(rule, g.Files)].FilePath, kept, rule);
    const sel = m.ruleSelection([g], rule);
    assert.equal(sel.size, 3, rule);
    assert.ok(!selectedPaths([g], sel).includes(kept), rule);
  }
});

test('oldest and newest go by the capture time a file states, else by its modification time', () => {
  // A copy made today of a photo taken in 2019 is still the 2019 photo.
  const at = (text) => new Date(text).getTime() / 1000;
  const g = group(
    ['/p/copied-today.jpg', 4000, 3000, 3_000_000, at('2026-12-01T10:00:00')],
    ['/p/export.jpg', 2000, 1500, 900_000, at('2021-06-01T10:00:00')],
    ['/p/no-exif.png', 2000, 1500, 900_000, at('2020-01-01T10:00:00')],
    ['/p/blank-clock.jpg', 800, 600, 100_000, at('2025-01-01T10:00:00')],
  );
  const taken = ['2019:07:14 08:30:00', '2021:06:01 09:00:00', '', '    :  :     :  :  '];
  g.Files.forEach((f, i) => {
    f.Taken = taken[i];
  });
  const cases = [
    // [rule, kept path]
    ['oldest', '/p/copied-today.jpg'],
    ['newest', '/p/blank-clock.jpg'], // blanks: the modification time counts
  ];
  for (const [rule, kept] of cases) assert.equal(g.Files[m.keeperOf(rule, g.Files)].FilePath, kept, rule);
  assert.equal(m.madeAt(g.Files[0]), at('2019-07-14T08:30:00'));
  assert.equal(m.madeAt(g.Files[2]), g.Files[2].ModTime);
});

test('ties keep the best picture, which the back end puts first', () => {
  const g = group(['/p/a.jpg', 100, 100, 50], ['/p/b.jpg', 100, 100, 50]);
  for (const rule of ['resolution', 'largest', 'oldest', 'newest']) assert.equal(m.keeperOf(rule, g.Files), 0, rule);
});

test('keeping a folder selects the others only in groups with a picture there', () => {
  const inside = group(['/keep/x.jpg', 10, 10, 1], ['/other/x.jpg', 20, 20, 2], ['/keeper/x.jpg', 5, 5, 1]);
  const none = group(['/a/y.jpg', 10, 10, 1], ['/b/y.jpg', 10, 10, 1]);
  const { sel, untouched } = m.keepInFolder([inside, none], '/keep');
  // "/keeper" is not inside "/keep".
  assert.deepEqual(selectedPaths([inside, none], sel), ['/other/x.jpg', '/keeper/x.jpg']);
  assert.equal(untouched, 1);
});

test('a group with every picture selected is left out of a move', () => {
  const a = group(['/a/1.jpg', 1, 1, 10], ['/a/2.jpg', 1, 1, 20]);
  const b = group(['/b/1.jpg', 1, 1, 30], ['/b/2.jpg', 1, 1, 40], ['/b/3.jpg', 1, 1, 50]);
  const sel = new Set([...a.Files.map((f) => f.FileIndex), b.Files[1].FileIndex, b.Files[2].FileIndex]);
  const act = m.actionable([a, b], sel);
  assert.deepEqual(act.indices, [b.Files[1].FileIndex, b.Files[2].FileIndex]);
  assert.equal(act.bytes, 90);
  assert.equal(act.whole, 1);
});

test('after a move the moved pictures, and groups of one, are gone', () => {
  const a = group(['/a/1.jpg', 1, 1, 10], ['/a/2.jpg', 1, 1, 20]);
  const b = group(['/b/1.jpg', 1, 1, 30], ['/b/2.jpg', 1, 1, 40], ['/b/3.jpg', 1, 1, 50]);
  const sel = new Set([a.Files[1].FileIndex, b.Files[1].FileIndex, b.Files[2].FileIndex]);
  // b/3 was refused: it stays, and stays selected.
  const out = m.dropMoved([a, b], new Set(['/a/2.jpg', '/b/2.jpg']), sel);
  assert.deepEqual(out.groups.map((g) => g.Files.map((f) => f.FilePath)), [['/b/1.jpg', '/b/3.jpg']]);
  assert.deepEqual([...out.sel], [b.Files[2].FileIndex]);
});

test('sorting and filtering groups', () => {
  const small = group(['/z/s1.jpg', 1, 1, 10], ['/z/s2.jpg', 1, 1, 10]);
  const big = group(['/a/b1.jpg', 1, 1, 500], ['/a/b2.jpg', 1, 1, 500], ['/a/b3.jpg', 1, 1, 1]);
  small.Files[1].Distance = 1;
  big.Files[1].Distance = 9;
  const order = (sort) => m.sortGroups([small, big], sort).map((g) => g.Files[0].FilePath);
  assert.deepEqual(order('count'), ['/a/b1.jpg', '/z/s1.jpg']);
  assert.deepEqual(order('size'), ['/a/b1.jpg', '/z/s1.jpg']);
  assert.deepEqual(order('close'), ['/z/s1.jpg', '/a/b1.jpg']);
  assert.deepEqual(order('path'), ['/a/b1.jpg', '/z/s1.jpg']);
  const onlyS2 = m.filterGroups([small, big], (p) => p.includes('s2'));
  assert.deepEqual(onlyS2, [small]);
  assert.equal(m.filterGroups([small, big], null).length, 2);
});

test('the steps run from the closest to the loosest, the default in between', () => {
  const d = m.STEPS.map((s) => s.distance);
  assert.deepEqual([...d].sort((x, y) => x - y), d);
  assert.ok(m.DEFAULT_STEP > 0 && m.DEFAULT_STEP < m.STEPS.length - 1);
  assert.equal(m.dimensions({ Width: 4000, Height: 3000 }), '4000 × 3000');
  assert.equal(m.dimensions({ Width: 0, Height: 0 }), '');
});
