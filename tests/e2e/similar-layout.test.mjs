// The Similar images tab as a person at a 960 px and a 1280 px window sees it:
// with the preview pane open below, the list still shows rows, every column
// (the keep/quarantine tags last) lies inside the list with its header whole,
// and the card's dates take the form the table's do.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { openApp } from './harness.mjs';
import { similarFolder } from '../bridge/similar-pictures.mjs';

let ctx;
let page;
let cache;

before(async () => {
  cache = mkdtempSync(join(tmpdir(), 'dorvane-e2e-cache-'));
  process.env.XDG_CACHE_HOME = cache;
  ctx = await openApp({
    config: (d) => `scan_root: ${join(d, 'tree')}\nvalid_extensions: []\nmin_file_size: 1\n`,
  });
  delete process.env.XDG_CACHE_HOME;
  page = ctx.page;
  const root = join(ctx.dir, 'tree');
  mkdirSync(root, { recursive: true });
  similarFolder(root, ['Beach', 'Forest']);
  await page.evaluate((r) => window.go.main.App.StartScan([r], false, true), root);
  await page.click('nav [data-tab="similar"]');
  await page.click('#startSimilar');
  await page.waitForSelector('#similarList td.thumb img', { timeout: 60000 });
  // Tags in every row: the smaller variants are marked, the best kept.
  await page.selectOption('#similarKeep', 'resolution');
});

after(async () => {
  await ctx?.close();
  rmSync(cache, { recursive: true, force: true });
});

for (const width of [960, 1280]) {
  test(`at ${width} px the list keeps its rows and its tags beside the pane`, async () => {
    // The page lays its tables out again 150 ms after the window's size
    // settles; measure the table it drew for this width, not the one before.
    await page.$eval('#similarList table', (t) => { t.dataset.before = '1'; });
    await page.setViewportSize({ width, height: 860 });
    await page.waitForFunction(() => {
      const t = document.querySelector('#similarList table');
      return t !== null && t.dataset.before === undefined;
    }, null, { timeout: 10000 });
    await page.locator('#similarList td.name').first().click();
    await page.waitForSelector('#similar-tab .pv-card .pv-pic img', { timeout: 30000 });
    const box = await page.$eval('#similarList', (el) => {
      const r = el.getBoundingClientRect();
      const right = r.left + el.clientWidth;
      const rows = [...el.querySelectorAll('tbody tr:not(.grp)')];
      const tags = [...el.querySelectorAll('td.mark .tag')].map((t) => t.getBoundingClientRect());
      const heads = [...el.querySelectorAll('th')].filter((th) => th.textContent !== '' && th.scrollWidth > th.clientWidth + 1);
      return {
        height: r.height,
        row: rows[0].getBoundingClientRect().height,
        tags: tags.length,
        cut: tags.filter((t) => t.right > right + 1 || t.width === 0).length,
        heads: heads.map((h) => h.textContent),
      };
    });
    assert.ok(box.height >= 3 * box.row, `the list is ${box.height} px high, a row ${box.row} px`);
    assert.ok(box.tags > 0);
    assert.equal(box.cut, 0, 'a keep/quarantine tag lies outside the list');
    assert.deepEqual(box.heads, [], 'headers cut short');

    // One date form: the card's Modified is the table's Modified of that picture.
    const card = await page.$eval('#similar-tab .pv-card.pv-focused', (c) => {
      const dt = [...c.querySelectorAll('dt')].find((d) => d.textContent === 'Modified');
      return { path: c.dataset.path, modified: dt?.nextElementSibling.textContent };
    });
    const row = await page.$eval(`#similarList td.name[title="${card.path}"]`, (td) => td.closest('tr').querySelector('td.date').textContent);
    assert.equal(card.modified, row);
  });
}
