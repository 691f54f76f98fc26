// The size view's path bar, bars and hit rectangles, and the Info tab's
// file-type lines and worker chart, as pure functions.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { loadModule } from './load.mjs';

const p = await loadModule('tabs/pareto-layout.ts');
const info = await loadModule('tabs/info-model.ts');

const crumbText = (cs) => cs.map((c) => (c.level === null ? `[${c.label}]` : `${c.label}→${c.level}`)).join(' | ');

test('crumbs: every link is a level the backend can be asked for, in both path styles', () => {
  const cases = [
    // top level
    ['', false, '[All folders]'],
    ['', true, '[/]'],
    // Windows paths: backslashes count as slashes, levels joined with "/"
    ['X:', false, 'All folders→ | [X:]'],
    ['X:\\Photos\\2020', false, 'All folders→ | X:→X: | Photos→X:/Photos | [2020]'],
    ['X:/Photos/', false, 'All folders→ | X:→X: | [Photos]'],
    // a share keeps its leading separators, so "\\server" stays reachable
    ['\\\\nas\\media\\tv', false, 'All folders→ | nas→//nas | media→//nas/media | [tv]'],
    // POSIX paths start at "/" and keep their own spelling
    ['/home', false, '/→ | [home]'],
    ['/home/u/photos', false, '/→ | home→/home | u→/home/u | [photos]'],
    // a backslash is an ordinary character in a POSIX name
    ['/data/a\\b/c', false, '/→ | data→/data | a\\b→/data/a\\b | [c]'],
    // doubled separators stay as stored: each level is a prefix of the path
    ['/srv//x', false, '/→ | srv→/srv | [x]'],
    ['/', false, '[/]'],
  ];
  for (const [dir, posixTop, want] of cases) assert.equal(crumbText(p.crumbs(dir, posixTop)), want, JSON.stringify(dir));
  // The last POSIX crumb's level would have been a prefix too.
  assert.equal(p.crumbs('/srv//x').at(1).level, '/srv');
});

const entry = (name, size, extra = {}) => ({
  Path: '/r/' + name,
  Name: name,
  FileCount: 1,
  Size: size,
  Pct: 0,
  CumPct: 0,
  IsFile: false,
  ...extra,
});

test('chartBars: at most 30 bars, the rest summed into "other (n)"', () => {
  const level = (n) => Array.from({ length: n }, (_, i) => entry(`d${i}`, 1000 - i, { FileCount: 2 }));
  const total = (es) => es.reduce((s, e) => s + e.Size, 0);

  const thirty = p.chartBars(level(30), total(level(30)));
  assert.equal(thirty.length, 30);
  assert.ok(thirty.every((b) => !b.faint && b.path.startsWith('/r/')));

  const es = level(31);
  const bars = p.chartBars(es, total(es));
  assert.equal(bars.length, 30);
  assert.deepEqual(bars.slice(0, 29).map((b) => b.name), es.slice(0, 29).map((e) => e.Name));
  const rest = bars[29];
  assert.equal(rest.name, 'other (2)');
  assert.equal(rest.size, es[29].Size + es[30].Size);
  assert.equal(rest.files, 4);
  assert.equal(rest.cumPct, 100);
  assert.equal(rest.path, '');
  assert.equal(rest.faint, true);
  assert.ok(Math.abs(rest.pct - ((es[29].Size + es[30].Size) / total(es)) * 100) < 1e-9);

  // Files are faint and open nothing; a zero total gives a zero share, not NaN.
  const [f] = p.chartBars([entry('(file) a', 5, { IsFile: true, Path: '/r/a' })], 5);
  assert.equal(f.faint, true);
  assert.equal(f.path, '');
  assert.equal(p.chartBars(level(40).map((e) => ({ ...e, Size: 0 })), 0)[29].pct, 0);
});

test('axisName: a file bar goes without "(file) ", a folder named so keeps it', () => {
  const [file, folder] = p.chartBars(
    [entry('(file) IMG_0312_long_name.jpg', 5, { IsFile: true, Path: '/r/x' }), entry('(file) x', 4, { Path: '/r/(file) x' })],
    9,
  );
  assert.equal(p.axisName(file), 'IMG_0312_long_n…');
  assert.equal(p.axisName(folder), '(file) x');
});

test('niceScale: round steps in the unit of the largest size, never below a byte', () => {
  const KB = 1024;
  const MB = KB * KB;
  const cases = [
    [300, 300, [0, 100, 200, 300]],
    [3087, 4 * KB, [0, KB, 2 * KB, 3 * KB, 4 * KB]],
    [3, 3, [0, 1, 2, 3]],
    [5, 6, [0, 2, 4, 6]],
    [7.43 * MB, 8 * MB, [0, 2 * MB, 4 * MB, 6 * MB, 8 * MB]],
    [1000 * MB, 1000 * MB, [0, 250 * MB, 500 * MB, 750 * MB, 1000 * MB]],
    [0, 1, [0]],
  ];
  for (const [max, top, ticks] of cases) assert.deepEqual(p.niceScale(max), { top, ticks }, String(max));
});

test('cutName: 16 characters stay whole, 17 are cut to 15 and an ellipsis', () => {
  const cases = [
    ['a'.repeat(16), 'a'.repeat(16)],
    ['b'.repeat(17), 'b'.repeat(15) + '…'],
    ['', ''],
    // characters, not UTF-16 units: an emoji is not split
    ['😀'.repeat(17), '😀'.repeat(15) + '…'],
  ];
  for (const [name, want] of cases) assert.equal(p.cutName(name), want);
});

test('layoutChart: scale, bar sizes, the cumulative line and hit rectangles', () => {
  const bars = p.chartBars(
    [entry('big', 300, { Pct: 60, CumPct: 60 }), entry('small', 100, { Pct: 20, CumPct: 80 }), entry('tiny', 0, { Pct: 0, CumPct: 80 })],
    500,
  );
  const { plot, top, bars: placed } = p.layoutChart(bars, 1000, 380);
  assert.deepEqual(plot, { x: 64, y: 16, w: 890, h: 294 });
  assert.equal(top, 300);
  const bottom = plot.y + plot.h;
  // slot = 890 / 3, bar width capped at 36 and centred in its slot
  assert.equal(placed[0].rect.w, 36);
  assert.ok(Math.abs(placed[1].cx - (64 + 890 / 3 + 890 / 6)) < 1e-9);
  assert.equal(placed[0].rect.h, 294);
  assert.ok(Math.abs(placed[1].rect.h - 98) < 1e-9);
  assert.equal(placed[1].rect.y + placed[1].rect.h, bottom);
  // the line: 100 % at the plot's top
  assert.ok(Math.abs(placed[0].lineY - (bottom - 0.6 * 294)) < 1e-9);
  // hit rectangles: 2 px above the top, at least 4 px tall below it
  assert.deepEqual(placed[0].hit, { ...placed[0].rect, y: placed[0].rect.y - 2, h: 296 });
  assert.equal(placed[2].rect.h, 0);
  assert.deepEqual(placed[2].hit, { x: placed[2].rect.x, y: bottom - 2, w: 36, h: 6 });

  // hit test: the first bar whose rectangle holds the point
  assert.equal(p.hitBar(placed, placed[1].cx, bottom - 1), 1);
  assert.equal(p.hitBar(placed, placed[2].cx, bottom + 3), 2);
  assert.equal(p.hitBar(placed, placed[2].cx, bottom + 5), -1);
  assert.equal(p.hitBar(placed, placed[1].cx, placed[1].rect.y - 3), -1);
  assert.equal(p.hitBar(placed, placed[1].rect.x - 1, bottom - 1), -1);
});

test('layoutChart: narrow slots keep bars 3 px wide; a rest bar larger than any folder sets the scale', () => {
  const es = Array.from({ length: 200 }, (_, i) => entry(`d${i}`, 10));
  es[0] = entry('d0', 50);
  const bars = p.chartBars(es, 50 + 199 * 10);
  const { top, ticks, bars: placed } = p.layoutChart(bars, 150, 380);
  // 1,710 bytes: the scale runs in round steps of 512 bytes to 2 KB
  assert.equal(top, 2048);
  assert.deepEqual(ticks, [0, 512, 1024, 1536, 2048]);
  assert.ok(Math.abs(placed[29].rect.h - (1710 / 2048) * 294) < 1e-9);
  assert.equal(placed[0].rect.w, 3);
  // an empty level or one of zero sizes still has a usable scale
  assert.equal(p.layoutChart([], 500, 380).top, 1);
  assert.equal(p.layoutChart(p.chartBars([entry('z', 0)], 0), 500, 380).bars[0].rect.h, 0);
});

test('barTip: name, size, files and share with one decimal', () => {
  const [b] = p.chartBars([entry('Photos', 1536, { FileCount: 1, Pct: 12.345 })], 1536);
  const fmtSize = (n) => `${n} B`;
  const fmtFiles = (n) => `${n} ${n === 1 ? 'file' : 'files'}`;
  assert.equal(p.barTip(b, fmtSize, fmtFiles), 'Photos: 1536 B, 1 file (12.3%)');
});

test('parseTypeLines: only lines of the form "type: n file(s) (b bytes)" become rows, with exact sums', () => {
  const text = [
    '.jpg: 2 files (153476543 bytes)',
    '(none): 1 file (1 byte)',
    '',
    'extension stats rows error: disk I/O',
    '.mkv: 3 files (1342177280 bytes) trailing',
    '.a: b: 4 files (2147483648 bytes)',
    '.avi: x files (1 bytes)',
    '.mp4: 7 files (12.5 bytes)',
    '.old: 7 files (0.01 GB)',
    '.raw: 1 files (4711 bytes)\r',
  ].join('\n');
  assert.deepEqual(info.parseTypeLines(text), [
    { type: '.jpg', count: 2, bytes: 153476543 },
    { type: '(none)', count: 1, bytes: 1 },
    { type: '.a: b', count: 4, bytes: 2147483648 },
    { type: '.raw', count: 1, bytes: 4711 },
  ]);
  for (const empty of ['', '(no files)', null, undefined]) assert.deepEqual(info.parseTypeLines(empty), []);
});

test('layoutWorkers: best bars full height and marked, others in proportion', () => {
  const speeds = [
    { Workers: 1, SpeedMB: 100 },
    { Workers: 2, SpeedMB: 200 },
    { Workers: 4, SpeedMB: 200 },
  ];
  const { plot, best, bars } = info.layoutWorkers(speeds, 620, 230);
  assert.deepEqual(plot, { x: 20, y: 26, w: 580, h: 170 });
  assert.equal(best, 200);
  assert.deepEqual(bars.map((b) => [b.best, b.rect.h]), [[false, 85], [true, 170], [true, 170]]);
  // bar width: 60 % of the slot, at most 70 px
  assert.equal(bars[0].rect.w, 70);
  assert.equal(info.layoutWorkers(speeds, 140, 230).bars[0].rect.w, 20);
  assert.equal(info.workerTip(speeds[0], best), '1 worker: 100.0 MB/s (50% of best)');
  assert.deepEqual([1, 2].map(info.workerLabel), ['1 worker', '2 workers']);
  // all equal: every bar is a best bar at full height
  const equal = info.layoutWorkers([{ Workers: 1, SpeedMB: 50 }, { Workers: 2, SpeedMB: 50 }], 300, 230).bars;
  assert.ok(equal.every((b) => b.best && b.rect.h === 170));
});
