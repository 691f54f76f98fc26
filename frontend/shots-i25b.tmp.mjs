// Screenshots of the views changed for issue 25 (i25b), light and dark, 960 and 1280 px.
import { mkdirSync, writeFileSync, linkSync } from 'node:fs';
import { join } from 'node:path';
import { openApp } from '../tests/e2e/harness.mjs';

const out = process.argv[2] ?? '/tmp/i25b-shots';
mkdirSync(out, { recursive: true });
const CHUNK = 4096;
const bytes = (size, seed) => {
  const b = Buffer.alloc(size);
  for (let i = 0; i < size; i++) b[i] = (i * 31 + seed * 7) & 0xff;
  return b;
};

const ctx = await openApp({
  config: (d) =>
    `scan_root: ${join(d, 'tree')}\nvalid_extensions: [.jpg, .bin, .dat, .mp4]\nmin_file_size: 1\n` +
    `hash_chunk_size: ${CHUNK}\nhash_workers: 2\nverify_full_hash_before_delete: true\n`,
});
const { page } = ctx;
const root = join(ctx.dir, 'tree');
const put = (rel, content) => {
  const p = join(root, rel);
  mkdirSync(join(p, '..'), { recursive: true });
  writeFileSync(p, content);
  return p;
};
put('Archiv/Fotos/IMG_0312.jpg', bytes(3000, 1));
put('Urlaub/IMG_0312.jpg', bytes(3000, 1));
put('Cam/IMG_0313.jpg', bytes(2000, 2));
put('Cam/IMG_0314.jpg', bytes(2000, 2));
const near = bytes(3 * CHUNK, 3);
put('Near/clip.mp4', near);
const other = Buffer.from(near);
other[2 * CHUNK + 5] ^= 0xff;
put('Near/clip remux.mp4', other);
put('Near/clip copy.mp4', near);
put('Both/x.dat', bytes(1500, 4));
put('Both/y.dat', bytes(1500, 4));
put('Solo/IMG_0400.jpg', bytes(2500, 9));
for (let i = 0; i < 6; i++) put(`Files/IMG_05${i}0 holiday.jpg`, bytes(700 + i * 900, 20 + i));
const imp = join(ctx.dir, 'import');
mkdirSync(imp, { recursive: true });
writeFileSync(join(imp, 'IMG_0312.jpg'), bytes(3000, 1));
writeFileSync(join(imp, 'new1.jpg'), bytes(1234, 30));
writeFileSync(join(imp, 'new2.jpg'), bytes(2345, 31));
await page.evaluate((r) => window.go.main.App.StartScan([r], false, true), root);
await page.evaluate(() => window.go.main.App.SaveConfigText && 0);

await page.click('[data-theme-set="system"]');
const widths = [960, 1280];
const themes = ['light', 'dark'];
async function shoot(name, prep) {
  for (const theme of themes) {
    for (const w of widths) {
      await page.setViewportSize({ width: w, height: 800 });
      await page.emulateMedia({ colorScheme: theme });
      if (prep) await prep();
      await page.waitForTimeout(250);
      await page.screenshot({ path: join(out, `${name}-${theme}-${w}.png`) });
    }
  }
}
const status = (id, re) =>
  page.waitForFunction(
    ([i, r]) => new RegExp(r).test(document.querySelector(`#${i} .status-text`)?.textContent ?? ''),
    [id, re],
  );

// DB duplicates: not confirmed marks, the count, a wholly selected group.
await page.click('nav [data-tab="dbcompare"]');
await page.click('#startDBCompare');
await status('dbCompareStatus', 'Found');
await page.selectOption('#keepRule', 'first');
const row = (name) => page.locator('#dbDuplicatesList tr', { has: page.locator(`td.name[title="${name}"]`) });
await row('x.dat').locator('td.chk input').check();
await shoot('dbdupes');
await page.click('#deleteSelectedDBDupes');
await page.locator('#dialogLayer').waitFor();
await shoot('dbdupes-question');
await page.keyboard.press('Escape');

// Compare: the quarantine off for an import outside the root; new files selected in a neutral colour.
await page.click('nav [data-tab="compare"]');
await ctx.app.answerPickers([imp]);
await page.click('#browseCompareFolder');
await page.waitForFunction(() => !document.getElementById('startCompare').disabled);
await page.click('#startCompare');
await status('compareStatus', 'Found');
await page.click('#compareSelectAll');
await shoot('compare-dupes');
await page.click('[data-view="unique"]');
await page.locator('#compareList tr.main input').first().check();
await shoot('compare-unique');
// The name-conflict question with Skip focused.
await ctx.app.answerPickers([root + '/Archiv/Fotos']);
writeFileSync(join(root, 'Archiv/Fotos/new1.jpg'), 'x');
writeFileSync(join(root, 'Archiv/Fotos/new2.jpg'), 'x');
await page.click('#copySelected');
await page.locator('#dialogLayer').waitFor();
await shoot('copy-conflict');
await page.click('#dialogButtons button:text-is("Skip them")');
await status('compareStatus', 'skipped');
await shoot('copy-skipped');

// Search: the expression hint, an invalid expression, the delete question of a last copy.
await page.click('nav [data-tab="search"]');
await page.check('#searchRegex');
await page.fill('#searchQuery', '^IMG_0[34]\\d\\d\\.jpg$');
await page.press('#searchQuery', 'Enter');
await status('searchStatus', 'found');
await shoot('search-regex');
await page.click('#selectAllSearch');
await page.click('#deleteSelectedSearch');
await page.locator('#dialogLayer').waitFor();
await shoot('search-question');
await page.keyboard.press('Escape');
await page.fill('#searchQuery', '(');
await page.press('#searchQuery', 'Enter');
await status('searchStatus', 'invalid');
await shoot('search-invalid');

// Info: exact type sums; Size by folder at the file level.
await page.click('nav [data-tab="info"]');
await page.waitForFunction(() => document.querySelectorAll('#extTable tr').length > 1);
await shoot('info', () => page.locator('#extTable').scrollIntoViewIfNeeded());
await page.click('nav [data-tab="pareto"]');
await page.evaluate(() => window.scrollTo(0, 0));
await page.click('#loadPareto');
await page.waitForFunction(() => window.dorvaneTest.paretoState().data?.Entries?.length > 0);
await page.click('#paretoTable tr.drill td.name >> text=Files');
await page.waitForFunction(() => (window.dorvaneTest.paretoState().data?.Entries ?? []).some((e) => e.Name.includes('holiday')) || true);
await page.check('#showParetoFiles');
await page.waitForFunction(() => (window.dorvaneTest.paretoState().data?.Entries ?? []).some((e) => e.IsFile));
await page.waitForTimeout(800);
await shoot('pareto-files');

await ctx.close();
console.log('shots in', out);
