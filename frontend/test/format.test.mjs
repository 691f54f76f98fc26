import { test } from 'node:test';
import assert from 'node:assert/strict';
import { loadModule } from './load.mjs';

const f = await loadModule('format.ts');

test('fmtSize: units in steps of 1024, decimals shrink as the value grows', () => {
  const KB = 1024;
  const cases = [
    [0, '0 B'],
    [1023, '1023 B'],
    [1024, '1.00 KB'],
    [1536, '1.50 KB'],
    [10 * KB, '10.0 KB'],
    [100 * KB, '100 KB'],
    [1048575, '1024 KB'],
    [1048576, '1.00 MB'],
    [1.5 * KB ** 3, '1.50 GB'],
    [KB ** 4, '1.00 TB'],
    [KB ** 5, '1024 TB'],
    ['abc', '0 B'],
    [null, '0 B'],
    [undefined, '0 B'],
    [NaN, '0 B'],
  ];
  for (const [input, want] of cases) assert.equal(f.fmtSize(input), want, `fmtSize(${input})`);
});

test('fmtNum and fmtFiles: en-US grouping, singular only for exactly one', () => {
  const cases = [
    [f.fmtNum(1234), '1,234'],
    [f.fmtNum(1234567.12345), '1,234,567.123'],
    [f.fmtNum('x'), '0'],
    [f.fmtNum(undefined), '0'],
    [f.fmtFiles(1), '1 file'],
    [f.fmtFiles(0), '0 files'],
    [f.fmtFiles(2500), '2,500 files'],
    [f.fmtFiles(1.5), '1.5 files'],
    [f.fmtCount(1, 'group'), '1 group'],
    [f.fmtCount(3, 'group'), '3 groups'],
    [f.fmtCount(1, 'copy', 'copies'), '1 copy'],
    [f.fmtCount(1200, 'copy', 'copies'), '1,200 copies'],
  ];
  for (const [got, want] of cases) assert.equal(got, want);
});

test('fmtDuration: m:ss below an hour, h:mm:ss from one hour, empty for unusable input', () => {
  const cases = [
    [0, '0:00'],
    [59.4, '0:59'],
    [59.5, '1:00'],
    [605, '10:05'],
    [3599, '59:59'],
    [3599.6, '1:00:00'],
    [3661, '1:01:01'],
    [36000, '10:00:00'],
    [-1, ''],
    [Infinity, ''],
    [NaN, ''],
    [undefined, ''],
  ];
  for (const [input, want] of cases) assert.equal(f.fmtDuration(input), want, `fmtDuration(${input})`);
});

test('natCmp: digit runs by value, case and accents only break ties, order is total', () => {
  const sorted = ['file10', 'é', 'a', 'file2', 'A', 'e', 'File2', 'b1', 'b01'].sort(f.natCmp);
  const pos = (s) => sorted.indexOf(s);
  assert.ok(pos('file2') < pos('file10'));
  assert.ok(pos('A') < pos('a'));
  assert.ok(pos('e') < pos('é'));
  assert.ok(pos('a') < pos('b1'));
  // Equal for the collator, so the code units decide.
  assert.ok(pos('File2') < pos('file2'));
  assert.equal(f.natCmp('x', 'x'), 0);
  for (const [a, b] of [['b01', 'b1'], ['A', 'a'], ['e', 'é']]) {
    assert.equal(Math.sign(f.natCmp(a, b)), -Math.sign(f.natCmp(b, a)), `${a} vs ${b}`);
    assert.notEqual(f.natCmp(a, b), 0);
  }
});

test('esc: markup characters become entities, null and undefined become empty', () => {
  assert.equal(f.esc(`<img src=x onerror="a('b')">&`), '&lt;img src=x onerror=&quot;a(&#39;b&#39;)&quot;&gt;&amp;');
  assert.equal(f.esc(null), '');
  assert.equal(f.esc(undefined), '');
  assert.equal(f.esc(0), '0');
  assert.equal(f.esc('&amp;'), '&amp;amp;');
});

test('errText: the message when there is one, else the text form', () => {
  const cases = [
    [new Error('boom'), 'boom'],
    ['invalid config, not saved: x', 'invalid config, not saved: x'],
    [{ message: 'from object' }, 'from object'],
    [42, '42'],
    [null, 'null'],
  ];
  for (const [input, want] of cases) assert.equal(f.errText(input), want);
});

test('dirOf: part before the last separator of either kind', () => {
  const cases = [
    ['C:\\a\\b.txt', 'C:\\a'],
    ['/srv/media/x.mp4', '/srv/media'],
    ['\\\\nas\\share\\f.mkv', '\\\\nas\\share'],
    ['C:\\a/b\\c.txt', 'C:\\a/b'],
    ['name.txt', 'name.txt'],
    ['/root.txt', '/root.txt'],
    ['', ''],
  ];
  for (const [input, want] of cases) assert.equal(f.dirOf(input), want, `dirOf(${input})`);
});

test('openBtn and revealBtn: a path or name cannot break out of its attribute', () => {
  const evil = `C:\\x\\"><script>alert(1)</script>'.mp4`;
  const open = f.openBtn(evil, evil);
  const reveal = f.revealBtn(evil);
  assert.ok(!open.includes('<script') && !reveal.includes('<script'));
  assert.ok(open.includes(`data-open="${f.esc(evil)}"`));
  assert.ok(open.includes(`aria-label="${f.esc('Open ' + evil)}"`));
  assert.ok(reveal.includes(`data-reveal="${f.esc(evil)}"`));
  assert.match(f.openBtn('C:\\a.mp4', 'a.mp4'), /data-open="C:\\a\.mp4" title="Open a\.mp4" aria-label="Open a\.mp4"/);
  assert.match(f.revealBtn('C:\\a.mp4'), /data-reveal="C:\\a\.mp4" title="Show in folder"/);
});

test('fmtStamp and fmtTaken: one date layout for the page, the configured strftime one', () => {
  const saved = process.env.TZ;
  process.env.TZ = 'UTC';
  try {
    const t = 1735689598; // 2024-12-31 23:59:58 UTC, a Tuesday
    const cases = [
      ['%d.%m.%Y %H:%M:%S', '31.12.2024 23:59:58'],
      ['%Y-%m-%d %H:%M', '2024-12-31 23:59'],
      ['%F %T', '2024-12-31 23:59:58'],
      ['%a %e %b %y, %I:%M %p', 'Tue 31 Dec 24, 11:59 PM'],
      ['%A %B %D %R', 'Tuesday December 12/31/24 23:59'],
      ['100%% %Q', '100% %Q'],
    ];
    for (const [layout, want] of cases) assert.equal(f.fmtStamp(t, layout), want, layout);
    for (const bad of [0, -5, NaN, '1735689598', undefined]) assert.equal(f.fmtStamp(bad, '%F'), '', String(bad));

    // A picture's own date has no zone: its clock is printed as it is, in any TZ.
    process.env.TZ = 'America/New_York';
    const taken = [
      ['2024:12:31 23:59:58', '%d.%m.%Y %H:%M:%S', '31.12.2024 23:59:58'],
      ['2024:01:07 08:05', '%a %F %R', 'Sun 2024-01-07 08:05'],
      ['2024-03-01T10:20:30', '%d.%m.%Y', '01.03.2024'],
      ['2024:13:01 00:00:00', '%F', '2024:13:01 00:00:00'],
      ['    :  :     :  :  ', '%F', ''],
      ['unknown', '%F', 'unknown'],
    ];
    for (const [text, layout, want] of taken) assert.equal(f.fmtTaken(text, layout), want, text);
  } finally {
    if (saved === undefined) delete process.env.TZ;
    else process.env.TZ = saved;
  }
});
