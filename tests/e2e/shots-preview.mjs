// Screenshots of the result tabs with the preview pane, light and dark, at
// 960, 1280 and 1400 px, for looking at (not a test):
//   DORVANE_BIN=build/release/dorvane node tests/e2e/shots-preview.mjs OUTDIR
import { execFileSync } from 'node:child_process';
import { copyFileSync, mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { openApp } from './harness.mjs';

const out = process.argv[2] ?? '/tmp/dorvane-shots';
mkdirSync(out, { recursive: true });
const cache = mkdtempSync(join(tmpdir(), 'dorvane-shots-cache-'));
process.env.XDG_CACHE_HOME = cache;
const ctx = await openApp({
  config: (d) => `scan_root: ${join(d, 'tree')}\nvalid_extensions: [.jpg, .mp4, .heic]\nmin_file_size: 1\n`,
});
const { page } = ctx;
const root = join(ctx.dir, 'tree');
for (const d of ['Camera/2024', 'Backup/Phone', 'Import']) mkdirSync(join(root, d), { recursive: true });
const src = join(root, 'Camera/2024/IMG_0001.jpg');
execFileSync('ffmpeg', ['-loglevel', 'error', '-f', 'lavfi', '-i', 'testsrc2=size=1600x1200', '-frames:v', '1', '-y', src]);
execFileSync('ffmpeg', ['-loglevel', 'error', '-f', 'lavfi', '-i', 'mandelbrot=size=1200x900', '-frames:v', '1', '-y', join(root, 'Camera/2024/IMG_0002.jpg')]);
execFileSync('vips', ['copy', src, join(root, 'Camera/2024/IMG_0003.heic')]);
execFileSync('ffmpeg', ['-loglevel', 'error', '-f', 'lavfi', '-i', 'testsrc=size=640x360:rate=10', '-t', '2', '-pix_fmt', 'yuv420p', '-y', join(root, 'Camera/2024/clip.mp4')]);
for (const n of ['IMG_0001.jpg', 'IMG_0002.jpg', 'IMG_0003.heic', 'clip.mp4']) copyFileSync(join(root, 'Camera/2024', n), join(root, 'Backup/Phone', n));
copyFileSync(src, join(root, 'Import/IMG_0001.jpg'));
await page.evaluate((r) => window.go.main.App.StartScan([r], false, true), root);
for (const theme of ['light', 'dark']) {
  await page.click(`[data-theme-set="${theme}"]`);
  for (const width of [960, 1280, 1400]) {
    await page.setViewportSize({ width, height: 860 });
    await page.click('nav [data-tab="dbcompare"]');
    await page.click('#startDBCompare');
    await page.waitForSelector('#dbDuplicatesList td.thumb img');
    await page.locator('#dbDuplicatesList td.name').first().click();
    await page.waitForSelector('#dbcompare-tab .pv-card img');
    await page.waitForTimeout(600);
    await page.screenshot({ path: join(out, `dbdupes-${theme}-${width}.png`) });
    await page.locator('#dbDuplicatesList td.name').nth(1).click({ button: 'right' });
    await page.screenshot({ path: join(out, `menu-${theme}-${width}.png`) });
    await page.keyboard.press('Escape');
    await page.click('nav [data-tab="search"]');
    await page.fill('#searchQuery', 'IMG');
    await page.press('#searchQuery', 'Enter');
    await page.waitForSelector('#searchResults td.thumb img');
    await page.locator('#searchResults td.name').first().click();
    await page.waitForTimeout(800);
    await page.screenshot({ path: join(out, `search-${theme}-${width}.png`) });
    // Compare folder: the import against the index, with the pane.
    await page.click('nav [data-tab="compare"]');
    await ctx.app.answerPickers([join(root, 'Import')]);
    await page.click('#browseCompareFolder');
    await page.click('#startCompare');
    await page.waitForSelector('#compareList td.thumb img');
    await page.locator('#compareList td.name').first().click();
    await page.waitForTimeout(800);
    await page.screenshot({ path: join(out, `compare-${theme}-${width}.png`) });
    // Scan tab and the quarantine list (Info tab).
    await page.click('nav [data-tab="scan"]');
    await page.waitForTimeout(500);
    await page.screenshot({ path: join(out, `scan-${theme}-${width}.png`) });
    await page.click('nav [data-tab="info"]');
    await page.waitForTimeout(800);
    await page.screenshot({ path: join(out, `info-${theme}-${width}.png`), fullPage: true });
  }
}
// The quarantine list with a held file in its pane.
await page.evaluate(([p, d]) => window.go.main.App.QuarantineFilesByPaths(p, d), [[join(root, 'Import/IMG_0001.jpg')], join(root, 'Dorvane.db')]);
for (const theme of ['light', 'dark']) {
  await page.click(`[data-theme-set="${theme}"]`);
  for (const width of [960, 1280, 1400]) {
    await page.setViewportSize({ width, height: 860 });
    await page.click('nav [data-tab="info"]');
    await page.click('#refreshQuarantine');
    await page.waitForSelector('#quarantineList td.thumb img');
    await page.locator('#quarantineList td.name').first().click();
    await page.waitForSelector('.quarantine-panel .pv-card img');
    await page.locator('.quarantine-panel').scrollIntoViewIfNeeded();
    await page.waitForTimeout(500);
    await page.screenshot({ path: join(out, `quarantine-${theme}-${width}.png`) });
  }
}
await ctx.close();
rmSync(cache, { recursive: true, force: true });
