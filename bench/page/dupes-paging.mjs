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
//       [--before OTHER_BIN]
//
// --before runs the same pages with a second executable (say, one built before
// the thumbnails existed), alternating the two run by run, each from a fresh
// copy of the same index and an empty thumbnail cache, and prints both side
// by side. A page without thumbnail cells has no thumbnails to wait for.
//
// --profile prints the functions that took the most of the page's own time
// from Find duplicates to the first page on screen (Chromium's profiler).
//
// --call times the StartDBCompare call alone over HTTP, without the page, with
// each executable (DORVANE_STAGES on): the time to the whole answer, its size,
// and the back end's stages, as medians of --runs calls.
//
// --trace records Chromium's timeline over the first run of each executable
// and prints where the renderer spent its time between the answer and the
// first page's frame, and between each click and the next frame: self time by event (layout, paint, timers…) on
// the page's main thread, and the image decodes and raster work on the others.
import { execFileSync, spawnSync } from 'node:child_process';
import { copyFileSync, linkSync, mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { startDorvane } from '../../tests/bridge/harness.mjs';
import { installProbes, join, median, openApp, runsArg, table } from './harness.mjs';

const RUNS = runsArg(3);
const arg = (name) => {
  const i = process.argv.indexOf(name);
  return i >= 0 ? process.argv[i + 1] : undefined;
};
const PAGES = (() => {
  const n = Number(arg('--pages') ?? 20);
  return Number.isFinite(n) && n > 0 ? n : 20;
})();
const GROUPS = 50000;
const COPIES = [2, 3, 2, 4, 3, 6, 2, 3];
const SOURCES = 8; // a file has at most 65,000 names on ext4
const BINS = [['this build', process.env.DORVANE_BIN]];
if (arg('--before')) BINS.push(['--before', arg('--before')]);

const f = (x) => x.toFixed(1);
const work = mkdtempSync(join(tmpdir(), 'dorvane-paging-'));
const root = join(work, 'root');
const pristine = join(work, 'pristine.db');

/** The tree of hard-linked pictures and its index, made once for every run. */
function makeArchive() {
  const src = join(work, 'src');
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
    'PRAGMA journal_mode=DELETE;',
    'CREATE TABLE files (file_name TEXT NOT NULL, file_path TEXT PRIMARY KEY, file_size INTEGER NOT NULL,',
    '  file_hash TEXT, file_created INTEGER, file_mtime INTEGER, head_hash INTEGER);',
    'BEGIN;',
  ];
  for (const [p, g] of rows) {
    const name = p.slice(p.lastIndexOf('/') + 1);
    sql.push(`INSERT INTO files VALUES ('${name}','${p}',${100000 + g},'${g.toString(16).padStart(32, '0')}',${1700000000 + g},${1700000000 + g},${g});`);
  }
  sql.push('COMMIT;', 'CREATE INDEX idx_size ON files(file_size); CREATE INDEX idx_hash ON files(file_hash);');
  const made = spawnSync('sqlite3', [pristine], { input: sql.join('\n'), maxBuffer: 1 << 28 });
  if (made.status !== 0) throw new Error(`sqlite3: ${made.stderr}`);
  console.log(`index of ${rows.length} files in ${GROUPS} groups written`);
  return rows.length;
}

/** The call alone over HTTP: time to the whole answer, its bytes, the back end's stages. */
async function timeCall(bin) {
  for (const x of ['', '-wal', '-shm']) rmSync(join(root, 'Dorvane.db' + x), { force: true });
  copyFileSync(pristine, join(root, 'Dorvane.db'));
  process.env.DORVANE_STAGES = '1';
  const s = await startDorvane({ bin, configText: `scan_root: ${root}\nmin_file_size: 0\nvalid_extensions: []\n` });
  delete process.env.DORVANE_STAGES;
  try {
    const t0 = performance.now();
    const res = await s.request('POST', '/api/StartDBCompare', {
      body: JSON.stringify([join(root, 'Dorvane.db')]),
      headers: { 'Content-Type': 'application/json' },
    });
    const ms = performance.now() - t0;
    const groups = JSON.parse(res.body).result?.Groups ?? [];
    const stages = {};
    for (const m of s.stderr().matchAll(/dbcompare\b.*$/gm)) {
      for (const [, k, v] of m[0].matchAll(/(\w+)[=:]\s*([\d.]+)/g)) stages[k] = Number(v);
    }
    return { ms, bytes: Buffer.byteLength(res.body), groups: groups.length, stages };
  } finally {
    await s.stop();
  }
}

/**
 * Starts Chromium's timeline; the function returned ends it and sums, over the
 * windows between the marks '<kind>-start' and '<kind>-shown' (the first
 * page, the page turns), the self time of
 * each event on the page's main thread and the time of image decodes and
 * raster tasks on the other threads of the same process (ms).
 */
async function startTrace(page) {
  const cdp = await page.context().newCDPSession(page);
  const events = [];
  cdp.on('Tracing.dataCollected', (e) => events.push(...e.value));
  const complete = new Promise((res) => cdp.on('Tracing.tracingComplete', res));
  await cdp.send('Tracing.start', {
    traceConfig: {
      recordMode: 'recordAsMuchAsPossible',
      includedCategories: ['devtools.timeline', 'disabled-by-default-devtools.timeline', 'blink.user_timing', 'v8', 'cc', 'blink'],
    },
  });
  return async () => {
    await cdp.send('Tracing.end');
    await complete;
    await cdp.detach();
    const marks = events.filter((e) => e.cat.includes('blink.user_timing') && /^(turn|first)-(start|shown)$/.test(e.name));
    const pid = marks[0]?.pid;
    return { turn: sum(events, pid, windowsOf(marks, 'turn')), first: sum(events, pid, windowsOf(marks, 'first')) };
  };
}

/** [start, end] of each window between the marks `${kind}-start` and `${kind}-shown`. */
function windowsOf(marks, kind) {
  const windows = [];
  for (const m of [...marks].sort((a, b) => a.ts - b.ts)) {
    if (m.name === `${kind}-start`) windows.push([m.ts, Infinity]);
    else if (m.name === `${kind}-shown` && windows.length) windows[windows.length - 1][1] = m.ts;
  }
  return windows;
}

/** Self time by event name inside the windows (see startTrace). */
function sum(events, pid, windows) {
  {
    const names = new Map();
    for (const e of events) if (e.ph === 'M' && e.name === 'thread_name' && e.pid === pid) names.set(e.tid, e.args.name);
    const inside = (e) => windows.some(([a, b]) => e.ts >= a && e.ts < b);
    const self = new Map();
    const add = (k, v) => self.set(k, (self.get(k) ?? 0) + v / 1000);
    const byThread = new Map();
    for (const e of events) {
      if (e.pid !== pid || e.ph !== 'X' || !inside(e)) continue;
      if (!byThread.has(e.tid)) byThread.set(e.tid, []);
      byThread.get(e.tid).push(e);
    }
    for (const [tid, list] of byThread) {
      const thread = names.get(tid) ?? String(tid);
      const main = thread === 'CrRendererMain';
      list.sort((a, b) => a.ts - b.ts || (b.dur ?? 0) - (a.dur ?? 0));
      // Self time: an event's duration less that of the events nested in it.
      const stack = [];
      for (const e of list) {
        const dur = e.dur ?? 0;
        while (stack.length && stack[stack.length - 1].end <= e.ts) stack.pop();
        if (stack.length) stack[stack.length - 1].kids += e.tdur ?? dur;
        stack.push({ e, end: e.ts + dur, kids: 0, thread, main });
        e.__node = stack[stack.length - 1];
      }
      for (const e of list) {
        const n = e.__node;
        // Thread time where the trace has it: on a loaded machine the wall time
        // of an event includes the time its thread waited for a processor.
        if (main) add(e.name, Math.max(0, (e.tdur ?? e.dur ?? 0) - n.kids));
        else if (/decode|raster/i.test(e.name) && !n.kids) add(`${e.name} [${thread.replace(/\d+$/, '')}]`, e.dur ?? 0);
      }
    }
    return { turns: windows.length, self };
  }
}

/** One run with one executable: the search, then PAGES page turns and scrolls. */
async function measure(bin, d, profile, trace) {
  process.env.DORVANE_BIN = bin;
  // Each run starts from the same index (an executable may migrate it) and
  // with an empty thumbnail cache.
  for (const x of ['', '-wal', '-shm']) rmSync(join(root, 'Dorvane.db' + x), { force: true });
  copyFileSync(pristine, join(root, 'Dorvane.db'));
  const cache = mkdtempSync(join(tmpdir(), 'dorvane-paging-cache-'));
  process.env.XDG_CACHE_HOME = cache;
  const t = await openApp({ config: `scan_root: ${root}\nmin_file_size: 0\nvalid_extensions: []\n` });
  const { page } = t;
  try {
    await page.setViewportSize({ width: 1400, height: 900 });
    await page.click('nav [data-tab="dbcompare"]');
    await installProbes(page);
    await page.evaluate(() => {
      window.__bench.wrap('StartDBCompare');
      const App = window.go.main.App;
      const call = App.StartDBCompare;
      // Marks the answer's arrival for --trace (the first page's window).
      App.StartDBCompare = (...args) =>
        call(...args).then((r) => {
          performance.mark('first-start');
          return r;
        });
      window.__bench.long = [];
      new PerformanceObserver((l) => window.__bench.long.push(...l.getEntries().map((e) => e.duration))).observe({ entryTypes: ['longtask'] });
      // Resolves once every thumbnail cell in view has its answer (at once
      // where the page has no thumbnail cells).
      window.__bench.thumbsDone = () =>
        new Promise((res) => {
          const box = document.getElementById('dbDuplicatesList');
          const tick = () => {
            const r = box.getBoundingClientRect();
            const all = [...box.querySelectorAll('td.thumb')];
            const cells = all.filter((c) => {
              const b = c.getBoundingClientRect();
              return b.bottom > r.top && b.top < r.bottom;
            });
            if (all.length === 0 || (cells.length > 0 && cells.every((c) => c.dataset.state === 'done'))) res(performance.now());
            else setTimeout(tick, 5);
          };
          tick();
        });
    });

    const tracer = trace ? await startTrace(page) : null;
    const cdp = profile ? await page.context().newCDPSession(page) : null;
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
          window.__bench.painted().then((t) => {
            performance.mark('first-shown');
            res(t);
          });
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
        performance.mark('turn-start');
        const t0 = performance.now();
        next.click();
        const shown = await b.painted();
        performance.mark('turn-shown');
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
    if (tracer) d.trace = await tracer();
  } finally {
    await t.close();
    rmSync(cache, { recursive: true, force: true });
  }
}

try {
  const files = makeArchive();
  if (process.argv.includes('--call')) {
    const got = BINS.map(() => []);
    for (let r = 0; r < RUNS; r++) for (let b = 0; b < BINS.length; b++) got[b].push(await timeCall(BINS[b][1]));
    const load = (await import('node:fs')).readFileSync('/proc/loadavg', 'utf8').split(' ').slice(0, 3).join(' ');
    console.log(`\nStartDBCompare over HTTP, ${RUNS} calls each, medians; load average ${load}`);
    const keys = [...new Set(got.flatMap((g) => g.flatMap((x) => Object.keys(x.stages))))];
    const rows = [
      ['what', ...BINS.map(([l]) => l)],
      ['call to whole answer (ms)', ...got.map((g) => f(median(g.map((x) => x.ms))))],
      ['answer (bytes)', ...got.map((g) => median(g.map((x) => x.bytes)))],
      ['bytes per file', ...got.map((g) => f(median(g.map((x) => x.bytes)) / files))],
      ['groups', ...got.map((g) => median(g.map((x) => x.groups)))],
      ...keys.map((k) => [`stage ${k}`, ...got.map((g) => {
        const v = g.map((x) => x.stages[k]).filter((x) => x !== undefined);
        return v.length ? String(median(v)) : '-';
      })]),
    ];
    table(rows);
    process.exit(0);
  }
  const data = BINS.map(() => ({ call: [], first: [], turn: [], thumbs: [], scroll: [], longDuring: [], rows: [] }));
  for (let r = 0; r < RUNS; r++) {
    for (let b = 0; b < BINS.length; b++) {
      await measure(BINS[b][1], data[b], process.argv.includes('--profile') && r === 0 && b === 0, process.argv.includes('--trace') && r === 0);
    }
  }
  const max = (xs) => (xs.length ? Math.max(...xs) : NaN);
  const load = (await import('node:fs')).readFileSync('/proc/loadavg', 'utf8').split(' ').slice(0, 3).join(' ');
  console.log(`\n${GROUPS.toLocaleString('en-US')} groups, ${files.toLocaleString('en-US')} files; ${RUNS} runs of ${PAGES} pages each; ms; load average ${load}`);
  const head = ['what'];
  for (const [label] of BINS) head.push(`${label} median`, `${label} slowest`);
  if (BINS.length > 1) head.push('ratio of medians');
  const line = (what, key) => {
    const row = [what];
    for (const d of data) row.push(d[key].length ? f(median(d[key])) : '-', d[key].length ? f(max(d[key])) : '-');
    if (BINS.length > 1) row.push(data[1][key].length && data[0][key].length ? (median(data[0][key]) / median(data[1][key])).toFixed(2) : '-');
    return row;
  };
  table([
    head,
    line('StartDBCompare: call to result in the page', 'call'),
    line('first page after the groups arrived', 'first'),
    line('page turn until the next frame', 'turn'),
    line('page turn until every thumbnail in view', 'thumbs'),
    line('scroll step of 400 px until the next frame', 'scroll'),
    line('long tasks while scrolling', 'longDuring'),
  ]);
  console.log(`rows in the document: at most ${data.map((d) => max(d.rows)).join(' / ')}`);
  for (const [kind, what, top] of [['first', 'the first page, answer to next frame', 12], ['turn', 'a page turn, click to next frame', 30]]) {
    if (!data[0].trace) break;
    const of = (d) => d.trace?.[kind];
    const keys = new Set(data.flatMap((d) => [...(of(d)?.self.keys() ?? [])]));
    const per = (d, k) => (of(d)?.turns ? (of(d).self.get(k) ?? 0) / of(d).turns : 0);
    const rows = [...keys].map((k) => [k, ...data.map((d) => per(d, k))]).filter((r) => r.slice(1).some((v) => v >= 1));
    rows.sort((a, b) => Math.max(...b.slice(1)) - Math.max(...a.slice(1)));
    console.log(`\nrenderer time for ${what} (ms, self, thread time; first run of each):`);
    const total = ['main thread in all', ...data.map((d) => {
      let all = 0;
      for (const [k, v] of of(d)?.self ?? []) if (!k.includes(' [')) all += v;
      return of(d)?.turns ? all / of(d).turns : 0;
    })];
    table([['event', ...BINS.map(([l]) => l)], ...[total, ...rows.slice(0, top)].map(([k, ...v]) => [k, ...v.map(f)])]);
  }
} finally {
  rmSync(work, { recursive: true, force: true });
}
