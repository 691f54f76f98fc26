// Screenshots of the ignore list (DB duplicates with an entry that no longer
// matches, Similar images with its ignore buttons and section) and of the
// hard-link question with its measured figure, light and dark, at 960 and
// 1280 px, for looking at (not a test):
//   DORVANE_BIN=build/release/dorvane node tests/e2e/shots-ignore.mjs OUTDIR
import { mkdirSync, mkdtempSync, utimesSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { openApp } from './harness.mjs';
import { similarFolder } from '../bridge/similar-pictures.mjs';

const out = process.argv[2] ?? '/tmp/dorvane-shots';
mkdirSync(out, { recursive: true });
process.env.XDG_CACHE_HOME = mkdtempSync(join(tmpdir(), 'dorvane-shots-cache-'));
const ctx = await openApp({
  config: (d) => `scan_root: ${join(d, 'tree')}\nvalid_extensions: []\nmin_file_size: 1\n`,
});
const { page } = ctx;
const root = join(ctx.dir, 'tree');
const put = (rel, size, seed) => {
  const p = join(root, rel);
  mkdirSync(join(p, '..'), { recursive: true });
  const b = Buffer.alloc(size);
  for (let i = 0; i < size; i++) b[i] = (i * 31 + seed * 7) & 0xff;
  writeFileSync(p, b);
  return p;
};
similarFolder(root, ['Beach', 'Forest']);
put('Videos/holiday.mp4', 90000, 1);
put('Backup/Videos/holiday.mp4', 90000, 1);
put('Music/track.flac', 70000, 2);
put('Backup/Music/track.flac', 70000, 2);
put('Docs/report.pdf', 50000, 3);
put('Backup/Docs/report.pdf', 50000, 3);
put('Old/Docs/report.pdf', 50000, 3);
const scan = () => page.evaluate((r) => window.go.main.App.StartScan([r], false, true), root);
await scan();
const status = async (id, re) =>
  page.waitForFunction(([i, src]) => new RegExp(src).test(document.querySelector(`#${i} .status-text`)?.textContent ?? ''), [id, re.source]);

// DB duplicates: a group and a file ignored, then the file changed.
await page.click('nav [data-tab="dbcompare"]');
await page.click('#startDBCompare');
await status('dbCompareStatus', /^Found/);
await page.locator('#dbDuplicatesList tr.grp', { hasText: '48.8 KB' }).locator('button[data-ignore-group]').click();
await status('dbCompareStatus', /ignored/);
await page.locator('#dbDuplicatesList tr', { has: page.locator(`td.dir[title="${join(root, 'Backup/Music/track.flac')}"]`) }).locator('button[data-ignore-file]').click();
await status('dbCompareStatus', /ignored in groups/);
const changed = put('Backup/Music/track.flac', 70000, 9);
const earlier = new Date(Date.now() - 120_000);
utimesSync(changed, earlier, earlier);
await scan();
await page.click('#startDBCompare');
await status('dbCompareStatus', /^Found/);
await page.click('#dbShowIgnored');

// Similar images: a picture ignored.
await page.click('nav [data-tab="similar"]');
await page.click('#startSimilar');
await page.waitForSelector('#similarList td.thumb img');
await page.locator('#similarList tbody tr:not(.grp) button.ign-file').nth(2).click();
await status('similarStatus', /ignored in groups/);
await page.click('#similarShowIgnored');

for (const theme of ['light', 'dark']) {
  await page.click(`[data-theme-set="${theme}"]`);
  for (const width of [960, 1280]) {
    await page.setViewportSize({ width, height: 860 });
    await page.click('nav [data-tab="dbcompare"]');
    await page.waitForTimeout(300);
    await page.screenshot({ path: join(out, `ignored-${theme}-${width}.png`) });
    await page.locator('#dbDuplicatesList tr', { has: page.locator(`td.dir[title="${join(root, 'Backup/Videos/holiday.mp4')}"]`) }).locator('td.chk input').check();
    await page.selectOption('#replaceSelectedDBDupes', 'link');
    await page.locator('#dialogLayer').waitFor();
    await page.screenshot({ path: join(out, `link-question-${theme}-${width}.png`) });
    await page.locator('#dialogButtons button').first().click();
    await page.click('#dbSelectNone');
    await page.click('nav [data-tab="similar"]');
    // The preview pane hidden, so the table shows its last columns and their buttons.
    const hide = page.locator('#similar-tab .pv-hide');
    if (await hide.isVisible()) await hide.click();
    await page.waitForTimeout(500);
    await page.screenshot({ path: join(out, `similar-ignore-${theme}-${width}.png`) });
  }
}
await ctx.close();
