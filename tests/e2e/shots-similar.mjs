// Screenshots of the Similar images tab, light and dark, at 960 and 1280 px,
// for looking at (not a test):
//   DORVANE_BIN=build/release/dorvane node tests/e2e/shots-similar.mjs OUTDIR
// Uses two wallpapers of ukui-wallpapers when they are installed, besides the
// made-up photos of the tests.
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync } from 'node:fs';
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
mkdirSync(root, { recursive: true });
similarFolder(root, ['Beach', 'Forest']);
for (const name of ['rhythm', 'string']) {
  const src = `/usr/share/backgrounds/${name}.jpg`;
  if (!existsSync(src)) continue;
  const dir = join(root, 'Photos', name);
  mkdirSync(join(dir, 'Phone'), { recursive: true });
  execFileSync('vips', ['thumbnail', src, join(dir, `${name}.jpg`), '2400']);
  execFileSync('vips', ['thumbnail', src, join(dir, 'Phone', `${name}-share.jpg[Q=60]`), '1200']);
  execFileSync('vips', ['thumbnail', src, join(dir, `${name}-edit.png`), '1600']);
}
await page.evaluate((r) => window.go.main.App.StartScan([r], false, true), root);
for (const theme of ['light', 'dark']) {
  await page.click(`[data-theme-set="${theme}"]`);
  for (const width of [960, 1280]) {
    await page.setViewportSize({ width, height: 860 });
    await page.click('nav [data-tab="similar"]');
    await page.click('#startSimilar');
    await page.waitForSelector('#similarList td.thumb img');
    await page.selectOption('#similarKeep', 'resolution');
    await page.locator('#similarList td.name').first().click();
    await page.waitForSelector('#similar-tab .pv-card img');
    await page.waitForTimeout(800);
    await page.screenshot({ path: join(out, `similar-${theme}-${width}.png`) });
    await page.click('#quarantineSimilar');
    await page.locator('#dialogLayer').waitFor();
    await page.screenshot({ path: join(out, `similar-question-${theme}-${width}.png`) });
    await page.locator('#dialogButtons button').first().click();
    await page.click('#similarSelectNone');
  }
}
await ctx.close();
