// DB duplicates and Search tabs with a big archive: 50,000 duplicate groups
// of 2 to 6 copies (about 156,000 files). Measures, in the page: the first
// page on screen after the groups arrive, each keep rule over all groups,
// each sort, filter keystrokes (after the 200 ms pause the filter waits
// for), and for a search answer of 20,000 hits the first page and sorting by
// each column.
//
//   DORVANE_BIN=$PWD/build/release/dorvane node bench/page/dupes-search.mjs [--runs N]
import { cleanup, installProbes, join, median, openApp, runsArg, table, timeAction, writeFiles } from './harness.mjs';

const RUNS = runsArg(5);
const GROUPS = 50000;
const COPIES = [2, 3, 2, 4, 3, 6, 2, 3];

const t = await openApp({
  config: (d) => `scan_root: ${d}/root\nmin_file_size: 0\nvalid_extensions: []\nhash_scan: true\n`,
});
const { page, app, dir } = t;
const f = (x) => x.toFixed(1);
try {
  const root = join(dir, 'root');
  const files = [];
  let fileCount = 0;
  for (let g = 0; g < GROUPS; g++) {
    const body = `group ${g} `.padEnd(64 + (g % 500), 'x');
    const copies = COPIES[g % COPIES.length];
    for (let c = 0; c < copies; c++) {
      files.push([join(root, `disk${c}`, `y${g % 30}`, `m${g % 12}`, `IMG_${g}.JPG`), body]);
    }
    fileCount += copies;
  }
  console.log(`writing ${files.length} files…`);
  await writeFiles(files);
  const scan = await page.evaluate((r) => window.go.main.App.StartScan([r], false, true), root);
  console.log(scan.Message);

  await page.click('nav [data-tab="dbcompare"]');
  await installProbes(page);
  await page.evaluate(() => window.__bench.wrap('StartDBCompare'));

  // The moment the list is replaced, then the next frame.
  const armRender = (listId) =>
    page.evaluate((id) => {
      const box = document.getElementById(id);
      window.__bench.rendered = new Promise((res) => {
        const mo = new MutationObserver(() => {
          mo.disconnect();
          window.__bench.painted().then(res);
        });
        mo.observe(box, { childList: true });
      });
      window.__bench.called = performance.now();
    }, listId);

  const d = { call: [], first: [], rows: [], rules: {}, sorts: {}, filter: [], exact: true };
  const rules = ['first', 'oldest', 'newest', 'shortest'];
  const sorts = ['size', 'count', 'path', 'wasted'];
  const filters = ['img_4242', 'disk5 y7', 'jpg', ''];
  for (let r = 0; r < RUNS; r++) {
    await armRender('dbDuplicatesList');
    await page.click('#startDBCompare');
    const { call, first } = await page.evaluate(async () => {
      const shown = await window.__bench.rendered;
      const b = window.__bench;
      return { call: b.arrived.StartDBCompare - b.called, first: shown - b.arrived.StartDBCompare };
    });
    d.call.push(call);
    d.first.push(first);
    await page.waitForSelector('#dbCompareStatus:not([hidden])');
    for (const rule of rules) {
      const x = await timeAction(
        page,
        `const s = document.getElementById('keepRule'); s.value = '${rule}'; s.dispatchEvent(new Event('change'));`,
      );
      (d.rules[rule] ??= []).push(x);
      const bar = await page.textContent('#dbSel');
      if (!bar.startsWith(`${(fileCount - GROUPS).toLocaleString('en-US')} files selected`)) d.exact = false;
    }
    for (const s of sorts) {
      const x = await timeAction(
        page,
        `const s = document.getElementById('dbSort'); s.value = '${s}'; s.dispatchEvent(new Event('change'));`,
      );
      (d.sorts[s] ??= []).push(x);
    }
    for (const q of filters) {
      await armRender('dbDuplicatesList');
      const ms = await page.evaluate(async (q) => {
        const box = document.getElementById('dbDupeFilter');
        box.value = q;
        const t0 = performance.now();
        box.dispatchEvent(new Event('input'));
        const shown = await window.__bench.rendered;
        return shown - t0 - 200;
      }, q);
      d.filter.push(ms);
    }
    d.rows.push(await page.evaluate(() => document.querySelectorAll('#dbDuplicatesList tbody tr').length));
    await page.click('#dbSelectNone');
  }
  console.log(`\n${GROUPS.toLocaleString('en-US')} groups, ${fileCount.toLocaleString('en-US')} files; ${RUNS} runs; medians in ms (script / until the next frame)`);
  const rows = [
    ['what', 'script', 'on screen'],
    ['StartDBCompare: call to result in the page', '', f(median(d.call))],
    ['first page after the groups arrived', '', f(median(d.first))],
  ];
  for (const rule of rules) rows.push([`rule ${rule} over all groups`, f(median(d.rules[rule].map((x) => x.sync))), f(median(d.rules[rule].map((x) => x.shown)))]);
  for (const s of sorts) rows.push([`sort ${s}`, f(median(d.sorts[s].map((x) => x.sync))), f(median(d.sorts[s].map((x) => x.shown)))]);
  rows.push(['filter keystroke (after the 200 ms pause)', '', f(median(d.filter))]);
  table(rows);
  console.log(`selection bar exact after every rule: ${d.exact}; rows in the document: at most ${Math.max(...d.rows)}`);

  // Search: every file matches "jpg", so the answer is cut at 20,000 hits.
  await page.click('nav [data-tab="search"]');
  await page.evaluate(() => window.__bench.wrap('SearchDB'));
  await page.fill('#searchQuery', 'jpg');
  const s = { call: [], first: [], sorts: {} };
  for (let r = 0; r < RUNS; r++) {
    await armRender('searchResults');
    await page.click('#startSearch');
    const { call, first } = await page.evaluate(async () => {
      const shown = await window.__bench.rendered;
      const b = window.__bench;
      return { call: b.arrived.SearchDB - b.called, first: shown - b.arrived.SearchDB };
    });
    s.call.push(call);
    s.first.push(first);
    for (const k of ['name', 'dir', 'size', 'date', 'size', 'name']) {
      const x = await timeAction(page, `document.querySelector('#searchResults th[data-k="${k}"]').click()`);
      (s.sorts[k] ??= []).push(x);
    }
  }
  const hits = await page.textContent('#searchPager .pager-text');
  console.log(`\nsearch "jpg": ${hits}; ${RUNS} runs; medians in ms`);
  const srows = [
    ['what', 'script', 'on screen'],
    ['SearchDB: call to result in the page', '', f(median(s.call))],
    ['first page after the hits arrived', '', f(median(s.first))],
  ];
  for (const k of ['name', 'dir', 'size', 'date']) srows.push([`sort by ${k}`, f(median(s.sorts[k].map((x) => x.sync))), f(median(s.sorts[k].map((x) => x.shown)))]);
  table(srows);
} finally {
  await t.close();
  await cleanup(dir).catch(() => {});
}
