// Compare folder tab with a big import: 20,000 files, 15,000 of them already
// stored with one to three copies each. Measures, in the page: the first page
// on screen after the comparison's result arrives, turning a page, Select all
// across all pages, and the selection bar's update after one check box.
import { cleanup, installProbes, join, median, openApp, runsArg, table, timeAction, writeFiles } from './harness.mjs';

const RUNS = runsArg(5);
const IMPORT = 20000;
const STORED = 15000;

const t = await openApp({
  config: (d) => `scan_root: ${d}/root\nmin_file_size: 0\nvalid_extensions: []\nhash_scan: true\n`,
});
const { page, app, dir } = t;
try {
  const root = join(dir, 'root');
  const imp = join(dir, 'import');
  const files = [];
  for (let i = 0; i < IMPORT; i++) {
    const body = `file ${i} `.padEnd(200 + (i % 50), 'x');
    files.push([join(imp, `d${i % 40}`, `IMG_${String(i).padStart(5, '0')}.JPG`), body]);
    if (i < STORED) {
      const copies = 1 + (i % 3);
      for (let c = 0; c < copies; c++) files.push([join(root, `archive${c}`, `y${i % 20}`, `IMG_${i}.JPG`), body]);
    }
  }
  console.log(`writing ${files.length} files…`);
  await writeFiles(files);

  await app.answerPickers([root]);
  await page.click('#browseScanRoot');
  await page.waitForFunction(() => document.querySelectorAll('#folderList input').length === 3);
  await page.click('#selectAllFolders');
  await page.click('#startScan');
  await page.waitForFunction(() => /^Scan complete/.test(document.querySelector('#scanStatus .status-text')?.textContent ?? ''), null, { timeout: 600000 });
  console.log(await page.textContent('#scanStatus .status-text'));

  await page.click('nav [data-tab="compare"]');
  await installProbes(page);
  await page.evaluate(() => window.__bench.wrap('StartCompare'));
  await app.answerPickers([imp]);
  await page.click('#browseCompareFolder');

  const m = { call: [], first: [], turn: [], turnSync: [], all: [], allSync: [], bar: [], barSync: [], rows: [] };
  for (let r = 0; r < RUNS; r++) {
    await page.evaluate(() => {
      const box = document.getElementById('compareList');
      window.__bench.rendered = new Promise((res) => {
        const mo = new MutationObserver(() => {
          mo.disconnect();
          window.__bench.painted().then(res);
        });
        mo.observe(box, { childList: true });
      });
      window.__bench.called = performance.now();
    });
    await page.click('#startCompare');
    const { call, first } = await page.evaluate(async () => {
      const shown = await window.__bench.rendered;
      const b = window.__bench;
      return { call: b.arrived.StartCompare - b.called, first: shown - b.arrived.StartCompare };
    });
    m.call.push(call);
    m.first.push(first);
    await page.waitForSelector('#compareStatus:not([hidden])');
    for (let k = 0; k < 5; k++) {
      const turn = await timeAction(page, `document.querySelector('#comparePager [aria-label="Next page"]').click()`);
      m.turn.push(turn.shown);
      m.turnSync.push(turn.sync);
    }
    const all = await timeAction(page, `document.getElementById('compareSelectAll').click()`);
    m.all.push(all.shown);
    m.allSync.push(all.sync);
    for (let k = 0; k < 5; k++) {
      const bar = await timeAction(page, `document.querySelectorAll('#compareList tr.main td.chk input')[${k}].click()`);
      m.bar.push(bar.shown);
      m.barSync.push(bar.sync);
    }
    m.rows.push(await page.evaluate(() => document.querySelectorAll('#compareList tr').length));
    await page.click('#compareSelectNone');
  }
  const labels = await page.$$eval('#compareView button', (bs) => bs.map((b) => b.textContent));
  console.log(`\n${labels.join(', ')}; ${RUNS} runs; medians in ms (script / until the next frame)`);
  const f = (x) => x.toFixed(1);
  table([
    ['what', 'script', 'on screen'],
    ['StartCompare: call to result in the page', '', f(median(m.call))],
    ['first page after the result arrived', '', f(median(m.first))],
    ['turn a page', f(median(m.turnSync)), f(median(m.turn))],
    ['Select all across all pages', f(median(m.allSync)), f(median(m.all))],
    ['selection bar after one check box', f(median(m.barSync)), f(median(m.bar))],
  ]);
  console.log(`rows in the document: at most ${Math.max(...m.rows)} (one page of 100 entries with their copies)`);
} finally {
  await t.close();
  await cleanup(dir).catch(() => {});
}
