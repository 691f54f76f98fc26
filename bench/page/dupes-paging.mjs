// Paging and scrolling through 50,000 duplicate groups in DB duplicates, with
// the thumbnail column and the preview pane open. The index is generated
// straight into SQLite (no scan), and every indexed name is a hard link to one
// of eight small JPEGs, so the rows on screen really decode their thumbnails
// (the disk cache starts empty). Measures, in the page:
//   - the call until its result is in the page, and the first page on screen;
//   - a page turn (the "next page" button) until the next frame, over many
//     pages, and until every thumbnail of the rows on screen has arrived;
//   - scroll steps inside a page while thumbnails are still being asked for
//     (time from the scroll to the next frame) and the long tasks (> 50 ms)
//     the page ran meanwhile;
//   - the rows in the document.
//
//   DORVANE_BIN=$PWD/build/release/dorvane node bench/page/dupes-paging.mjs [--runs N] [--pages P] [--profile]
//
// --profile prints the functions that took the most of the page's own time
// from Find duplicates to the first page on screen (Chromium's profiler).
import { execFileSync, spawnSync } from 'node:child_process';
import { linkSync, mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { installProbes, join, median, openApp, runsArg, table } from './harness.mjs';

const RUNS = runsArg(3);
const PAGES = (() => {
  const i = process.argv.indexOf('--pages');
  const n = i >= 0 ? Number(process.argv[i + 1]) : 20;
  return Number.isFinite(n) && n > 0 ? n : 20;
})();
const GROUPS = 50000;
const COPIES = [2, 3, 2, 4, 3, 6, 2, 3];
const SOURCES = 8; // a file has at most 65,000 names on ext4

const cache = mkdtempSync(join(tmpdir(), 'dorvane-paging-cache-'));
process.env.XDG_CACHE_HOME = cache;
const t = await openApp({
  config: (d) => `scan_root: ${d}/root\nmin_file_size: 0\nvalid_extensions: []\n`,
});
const { page, dir } = t;
await page.setViewportSize({ width: 1400, height: 900 });
const f = (x) => x.toFixed(1);
try {
  const root = join(dir, 'root');
  const src = join(dir, 'src');
  mkdirSync(src, { recursive: true });
  const sources = [];
  for (let s = 0; s < SOURCES; s++) {
    const p = join(src, `s${s}.jpg`);
    execFileSync('ffmpeg', ['-loglevel', 'error', '-f', 'lavfi', '-i', `testsrc2=size=1024x768:d=1`, '-vf', `hue=h=${s * 45}`,
      '-frames:v', '1', '-y', p]);
    sources.push(p);
  }
  const rows = [];
  for (let g = 0; g < GROUPS; g++) {
    const copies = COPIES[g % COPIES.length];
    for (let c = 0; c < copies; c++) rows.push([join(root, `disk${c}`, `y${g % 30}`, `m${g % 12}`, `IMG_${g}.JPG`), g]);
  }
  console.log(`linking ${rows.length} names…`);
  const dirs = new Set(rows.map(([p]) => p.slice(0, p.lastIndexOf('/'))));
  for (const d of dirs) mkdirSync(d, { recursive: true });
  rows.forEach(([p], i) => linkSync(sources[i % SOURCES], p));

  // The index as a scan with hashes would leave it: one hash per group.
  const sql = [
    'PRAGMA journal_mode=WAL;',
    'CREATE TABLE files (file_name TEXT NOT NULL, file_path TEXT PRIMARY KEY, file_size INTEGER NOT NULL,',
    '  file_hash TEXT, file_created INTEGER, file_mtime INTEGER, head_hash INTEGER);',
    'BEGIN;',
  ];
  for (const [p, g] of rows) {
    const name = p.slice(p.lastIndexOf('/') + 1);
    sql.push(`INSERT INTO files VALUES ('${name}','${p}',${100000 + g},'${g.toString(16).padStart(32, '0')}',${1700000000 + g},${1700000000 + g},${g});`);
  }
  sql.push('COMMIT;', 'CREATE INDEX idx_size ON files(file_size); CREATE INDEX idx_hash ON files(file_hash);');
  const made = spawnSync('sqlite3', [join(root, 'Dorvane.db')], { input: sql.join('\n'), maxBuffer: 1 << 28 });
  if (made.status !== 0) throw new Error(`sqlite3: ${made.stderr}`);
  console.log(`index of ${rows.length} files in ${GROUPS} groups written`);

  await page.click('nav [data-tab="dbcompare"]');
  await installProbes(page);
  await page.evaluate(() => {
    window.__bench.wrap('StartDBCompare');
    window.__bench.long = [];
    new PerformanceObserver((l) => window.__bench.long.push(...l.getEntries().map((e) => e.duration))).observe({ entryTypes: ['longtask'] });
    // Resolves once every thumbnail cell in view has its answer.
    window.__bench.thumbsDone = () =>
      new Promise((res) => {
        const box = document.getElementById('dbDuplicatesList');
        const tick = () => {
          const r = box.getBoundingClientRect();
          const cells = [...box.querySelectorAll('td.thumb')].filter((c) => {
            const b = c.getBoundingClientRect();
            return b.bottom > r.top && b.top < r.bottom;
          });
          if (cells.length > 0 && cells.every((c) => c.dataset.state === 'done')) res(performance.now());
          else setTimeout(tick, 5);
        };
        tick();
      });
  });

  const d = { call: [], first: [], turn: [], thumbs: [], scroll: [], longDuring: [], rows: [] };
  const profile = process.argv.includes('--profile');
  for (let r = 0; r < RUNS; r++) {
    const cdp = profile && r === 0 ? await page.context().newCDPSession(page) : null;
    if (cdp) {
      await cdp.send('Profiler.enable');
      await cdp.send('Profiler.setSamplingInterval', { interval: 200 });
      await cdp.send('Profiler.start');
    }
    const first = await page.evaluate(async () => {
      const box = document.getElementById('dbDuplicatesList');
      const rendered = new Promise((res) => {
        const mo = new MutationObserver(() => {
          mo.disconnect();
          window.__bench.painted().then(res);
        });
        mo.observe(box, { childList: true });
      });
      const t0 = performance.now();
      document.getElementById('startDBCompare').click();
      const shown = await rendered;
      return { call: window.__bench.arrived.StartDBCompare - t0, first: shown - window.__bench.arrived.StartDBCompare };
    });
    d.call.push(first.call);
    d.first.push(first.first);
    if (cdp) {
      const { profile: prof } = await cdp.send('Profiler.stop');
      const self = new Map();
      const dt = new Map();
      prof.samples.forEach((id, i) => dt.set(id, (dt.get(id) ?? 0) + (prof.timeDeltas[i] ?? 0) / 1000));
      for (const n of prof.nodes) {
        const k = `${n.callFrame.functionName || '(anonymous)'} ${n.callFrame.url.split('/').pop()}:${n.callFrame.lineNumber}`;
        self.set(k, (self.get(k) ?? 0) + (dt.get(n.id) ?? 0));
      }
      console.log('page time by function, from the click to the first page (ms, self):');
      for (const [k, v] of [...self].sort((a, b) => b[1] - a[1]).slice(0, 15)) console.log(`  ${v.toFixed(0).padStart(7)}  ${k}`);
      await cdp.detach();
    }
    await page.waitForSelector('#dbCompareStatus:not([hidden])');
    // The preview pane follows the first row, as a person would have it open.
    await page.locator('#dbDuplicatesList td.name').first().click();

    for (let p = 0; p < PAGES; p++) {
      const x = await page.evaluate(async () => {
        const b = window.__bench;
        await b.painted();
        const next = document.querySelector('#dbPager .pager-btn[aria-label="Next page"]');
        const t0 = performance.now();
        next.click();
        const shown = await b.painted();
        const thumbs = await b.thumbsDone();
        return { shown: shown - t0, thumbs: thumbs - t0 };
      });
      d.turn.push(x.shown);
      d.thumbs.push(x.thumbs);
      // Scroll down the page in steps while its thumbnails are asked for.
      const s = await page.evaluate(async () => {
        const b = window.__bench;
        const box = document.getElementById('dbDuplicatesList');
        b.long.length = 0;
        const steps = [];
        for (let y = 400; y < box.scrollHeight - box.clientHeight; y += 400) {
          const t0 = performance.now();
          box.scrollTop = y;
          steps.push((await b.painted()) - t0);
        }
        return { steps, long: [...b.long] };
      });
      d.scroll.push(...s.steps);
      d.longDuring.push(...s.long);
      d.rows.push(await page.evaluate(() => document.querySelectorAll('#dbDuplicatesList tbody tr').length));
    }
  }
  const max = (xs) => Math.max(...xs);
  console.log(`\n${GROUPS.toLocaleString('en-US')} groups, ${rows.length.toLocaleString('en-US')} files; ${RUNS} runs of ${PAGES} pages; ms`);
  table([
    ['what', 'median', 'slowest'],
    ['StartDBCompare: call to result in the page', f(median(d.call)), f(max(d.call))],
    ['first page after the groups arrived', f(median(d.first)), f(max(d.first))],
    ['page turn until the next frame', f(median(d.turn)), f(max(d.turn))],
    ['page turn until every thumbnail in view', f(median(d.thumbs)), f(max(d.thumbs))],
    [`scroll step of 400 px until the next frame (${d.scroll.length})`, f(median(d.scroll)), f(max(d.scroll))],
    [`long tasks while scrolling (${d.longDuring.length})`, d.longDuring.length ? f(median(d.longDuring)) : '-', d.longDuring.length ? f(max(d.longDuring)) : '-'],
  ]);
  console.log(`rows in the document: at most ${max(d.rows)}`);
} finally {
  await t.close();
  rmSync(cache, { recursive: true, force: true });
}
