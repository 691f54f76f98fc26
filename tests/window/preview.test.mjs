// Pictures in the desktop window, driven through WebKitGTK's WebDriver under a
// display (scripts/test runs this under xvfb-run): a JPEG and a video, each
// with a copy, found as duplicate groups; their thumbnails arrive in the
// table and a click shows both copies' pictures side by side in the preview;
// Export… goes through GTK's save chooser (answered with xdotool).
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import { copyFileSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { openWindow } from './driver.mjs';

const bin = process.env.DORVANE_BIN;
if (!bin) throw new Error('DORVANE_BIN is not set: run with DORVANE_BIN=/absolute/path/to/dorvane');
if (!process.env.DISPLAY) throw new Error('the window tests need a display: run them under xvfb-run');

let dir, root, cache, w;

before(async () => {
  dir = mkdtempSync(join(tmpdir(), 'dorvane-window-preview-'));
  root = join(dir, 'root');
  cache = join(dir, 'cache');
  mkdirSync(join(root, 'Camera'), { recursive: true });
  mkdirSync(join(root, 'Backup'), { recursive: true });
  const jpg = join(root, 'Camera', 'photo.jpg');
  execFileSync('ffmpeg', ['-loglevel', 'error', '-f', 'lavfi', '-i', 'testsrc=size=1200x800', '-frames:v', '1', '-y', jpg]);
  copyFileSync(jpg, join(root, 'Backup', 'photo.jpg'));
  const video = join(root, 'Camera', 'clip.mp4');
  execFileSync('ffmpeg', ['-loglevel', 'error', '-f', 'lavfi', '-i', 'testsrc=size=320x240:rate=10', '-t', '2',
    '-pix_fmt', 'yuv420p', '-y', video]);
  copyFileSync(video, join(root, 'Backup', 'clip.mp4'));
  const cfg = join(dir, 'cfg.yaml');
  writeFileSync(cfg, `scan_root: ${root}\nvalid_extensions: ['.jpg', '.mp4']\nmin_file_size: 0\n`);
  // The thumbnails' cache goes to this test's folder, not the user's.
  w = await openWindow({ bin, dir, args: ['--automation', '--config', cfg], env: { XDG_CACHE_HOME: cache } });
});

after(async () => {
  await w?.close();
  rmSync(dir, { recursive: true, force: true });
});

describe('pictures in the window', () => {
  test('thumbnails of a picture and a video appear, and the preview shows both copies', async () => {
    const scan = await w.inPage(
      `window.go.main.App.StartScan([${JSON.stringify(root)}], false, true).then((r) => done(r.Message), (e) => done('error ' + e));`,
    );
    assert.match(scan, /^Scan complete\. Added: 4 files/);
    await w.inPage(`document.querySelector('nav [data-tab="dbcompare"]').click(); document.getElementById('startDBCompare').click(); done();`);
    await w.until(`document.querySelectorAll('#dbDuplicatesList tr.grp').length === 2`, 'two groups');

    // Every file row's thumbnail: a decoded picture, the videos marked as such.
    const thumbs = await w.until(
      `(() => {
        const cells = [...document.querySelectorAll('#dbDuplicatesList td.thumb')];
        if (cells.length !== 4 || cells.some((c) => !c.querySelector('img'))) return null;
        return cells.map((c) => ({
          path: c.dataset.thumb,
          video: c.querySelector('.thumb-box').classList.contains('thumb-video'),
          width: c.querySelector('img').naturalWidth,
        }));
      })()`,
      'four thumbnails',
    );
    for (const t of thumbs) {
      assert.equal(t.video, t.path.endsWith('.mp4'), t.path);
      assert.ok(t.width > 0 && t.width <= 160, `${t.path}: ${t.width} px wide`);
    }

    // A click on the picture's row shows its two copies, each with its picture and dimensions.
    await w.inPage(
      `const row = [...document.querySelectorAll('#dbDuplicatesList tbody tr:not(.grp)')]
         .find((r) => r.querySelector('td.thumb')?.dataset.thumb.endsWith('photo.jpg'));
       row.querySelector('td.name').click(); done();`,
    );
    const cards = await w.until(
      `(() => {
        const cards = [...document.querySelectorAll('.pv-card')];
        if (cards.length !== 2 || cards.some((c) => !c.querySelector('.pv-pic img')?.naturalWidth)) return null;
        return cards.map((c) => ({ path: c.dataset.path, facts: c.querySelector('.pv-facts').textContent }));
      })()`,
      'the preview of both copies',
    );
    assert.deepEqual(cards.map((c) => c.path).sort(), [join(root, 'Backup', 'photo.jpg'), join(root, 'Camera', 'photo.jpg')]);
    for (const c of cards) assert.match(c.facts, /1,?200 × 800/);
    // The thumbnails were kept in the user's cache folder, outside the scanned root.
    assert.ok(readdirSync(join(cache, 'dorvane', 'thumbnails')).length > 0);
  });

  test("Export… saves through the desktop's save chooser, which offers the list's file name", async () => {
    await w.inPage(
      `window.__saved = null;
       window.go.main.App.SaveExport('dupes', 'csv', '').then((p) => (window.__saved = p), (e) => (window.__saved = 'error ' + e));
       done();`,
    );
    // GTK's own chooser (no portal without a session bus) opens in the scan
    // root with the name filled in; Enter saves there.
    let chooser = '';
    for (let i = 0; i < 100 && !chooser; i++) {
      chooser = spawnSync('xdotool', ['search', '--name', '^Export duplicate groups$'], { encoding: 'utf8' }).stdout.trim();
      if (!chooser) await new Promise((r) => setTimeout(r, 200));
    }
    assert.ok(chooser, 'the save chooser opened');
    const id = chooser.split('\n')[0];
    spawnSync('xdotool', ['windowfocus', '--sync', id]);
    await new Promise((r) => setTimeout(r, 500));
    spawnSync('xdotool', ['key', '--window', id, 'Return']);
    const saved = await w.until('window.__saved', 'the export to be saved');
    assert.equal(saved, join(root, 'dorvane-duplicates.csv'));
    const rows = readFileSync(saved, 'utf8').split('\r\n').filter(Boolean);
    assert.equal(rows[0], 'group,hash,size,confirmed,path,name,created');
    assert.equal(rows.length, 1 + 4);
  });
});
