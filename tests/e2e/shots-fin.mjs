// Screenshots of the export question, the type icons of files without a
// picture and the Size by folder tab's progress and stopped state, light and
// dark, at 960 and 1280 px, for looking at (not a test):
//   DORVANE_BIN=build/release/dorvane node tests/e2e/shots-fin.mjs OUTDIR
import { execFileSync, spawnSync } from 'node:child_process';
import { copyFileSync, mkdirSync, mkdtempSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { openApp } from './harness.mjs';

const out = process.argv[2] ?? '/tmp/dorvane-shots';
mkdirSync(out, { recursive: true });
process.env.XDG_CACHE_HOME = mkdtempSync(join(tmpdir(), 'dorvane-shots-cache-'));
const ctx = await openApp({
  config: (d) =>
    `scan_root: ${join(d, 'tree')}\nvalid_extensions: [.jpg, .mp4, .mp3, .pdf, .zip, .bin]\nmin_file_size: 1\n`,
});
const { page } = ctx;
const root = join(ctx.dir, 'tree');
for (const d of ['Camera', 'Backup']) mkdirSync(join(root, d), { recursive: true });
execFileSync('ffmpeg', ['-loglevel', 'error', '-f', 'lavfi', '-i', 'testsrc2=size=1600x1200', '-frames:v', '1', '-y', join(root, 'Camera/IMG_0001.jpg')]);
writeFileSync(join(root, 'Camera/song.mp3'), Buffer.alloc(40000, 3));
writeFileSync(join(root, 'Camera/report.pdf'), Buffer.alloc(30000, 4));
writeFileSync(join(root, 'Camera/photos.zip'), Buffer.alloc(50000, 5));
writeFileSync(join(root, 'Camera/data.bin'), Buffer.alloc(20000, 6));
writeFileSync(join(root, 'Camera/broken.jpg'), Buffer.alloc(25000, 7));
for (const n of ['IMG_0001.jpg', 'song.mp3', 'report.pdf', 'photos.zip', 'data.bin', 'broken.jpg']) {
  copyFileSync(join(root, 'Camera', n), join(root, 'Backup', n));
}
await page.evaluate((r) => window.go.main.App.StartScan([r], false, true), root);

// A large index for the size view's progress.
const big = join(ctx.dir, 'big.db');
spawnSync('sqlite3', [big], {
  input: `PRAGMA page_size=16384; PRAGMA journal_mode=WAL;
  CREATE TABLE files (file_name TEXT NOT NULL, file_path TEXT PRIMARY KEY, file_size INTEGER NOT NULL,
    file_hash TEXT, file_created INTEGER, file_mtime INTEGER, head_hash INTEGER);
  WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 1499999)
    INSERT INTO files (file_name, file_path, file_size)
    SELECT 'f' || i, '/archive/d' || (i % 31) || '/f' || i || '.jpg', 1000 + i FROM n;
  CREATE INDEX idx_size ON files(file_size); CREATE INDEX idx_hash ON files(file_hash);`,
});

for (const theme of ['light', 'dark']) {
  await page.click(`[data-theme-set="${theme}"]`);
  for (const width of [960, 1280]) {
    await page.setViewportSize({ width, height: 820 });
    await page.click('nav [data-tab="dbcompare"]');
    await page.click('#startDBCompare');
    await page.waitForFunction(() => document.querySelectorAll('#dbDuplicatesList td.thumb[data-state="done"]').length >= 3);
    await page.waitForTimeout(1000);
    await page.locator('#dbDuplicatesList td.name', { hasText: 'song.mp3' }).first().click();
    await page.waitForTimeout(700);
    await page.screenshot({ path: join(out, `icons-${theme}-${width}.png`) });
    await page.click('#exportDBDupes');
    await page.waitForSelector('#dialogLayer:not([hidden])');
    await page.screenshot({ path: join(out, `export-${theme}-${width}.png`) });
    await page.keyboard.press('Escape');

    await page.click('nav [data-tab="pareto"]');
    await ctx.app.answerPickers([big]);
    await page.click('#browseParetoDB');
    await page.waitForSelector('#paretoProgress .progress-stop:not([hidden])');
    await page.waitForTimeout(500);
    await page.screenshot({ path: join(out, `pareto-progress-${theme}-${width}.png`) });
    await page.click('#paretoProgress .progress-stop');
    await page.waitForFunction(() => /^Stopped/.test(document.getElementById('paretoSummary')?.textContent ?? ''));
    await page.screenshot({ path: join(out, `pareto-stopped-${theme}-${width}.png`) });
  }
}
await ctx.close();
