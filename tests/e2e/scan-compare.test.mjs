// The Scan and Compare folder tabs against the real executable, on real files:
// scanning with progress, Stop and an unreadable folder; comparing an import
// folder; selecting across pages; verified deletes; copy and move with each
// answer to a name conflict; remembered column widths; hostile and non-UTF-8
// names. One backend and one browser serve the whole file, in order.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdir, readdir, readFile, rm, writeFile } from 'node:fs/promises';
import { existsSync } from 'node:fs';
import { join } from 'node:path';
import { openApp } from './harness.mjs';

let t;
let root;
let imp;

const HOSTILE = '<img src=x onerror=alert(1)>.mp4';
const QUOTED = '"quoted" & <b>.mp4';
// Names that are not UTF-8: one stored elsewhere too (deletable), one new.
const ODD_DUP = Buffer.concat([Buffer.from('odd-'), Buffer.from([0xff, 0xfe]), Buffer.from('.mp4')]);
const ODD_NEW = Buffer.concat([Buffer.from('new-'), Buffer.from([0xe9]), Buffer.from('.mp4')]);
const pad = (s) => s.padEnd(64, '.');
const bufPath = (dir, name) => Buffer.concat([Buffer.from(dir + '/'), name]);

before(async () => {
  t = await openApp({
    config: (d) => `scan_root: ${d}/root\nmin_file_size: 0\nvalid_extensions: []\nhash_scan: true\n`,
  });
  root = join(t.dir, 'root');
  imp = join(t.dir, 'import');
  for (const d of ['store', 'store2', 'bulk', 'gone', imp]) await mkdir(d === imp ? d : join(root, d), { recursive: true });
  const w = [];
  for (let i = 0; i < 150; i++) {
    const n = String(i).padStart(3, '0');
    w.push(writeFile(join(root, 'store', `s${n}.mp4`), pad(`content ${n}`)));
    if (i < 50) w.push(writeFile(join(root, 'store2', `s${n}.mp4`), pad(`content ${n}`)));
    w.push(writeFile(join(imp, `i${n}.mp4`), pad(`content ${n}`)));
  }
  for (let i = 0; i < 3000; i++) w.push(writeFile(join(root, 'bulk', `b${i}.mp4`), `bulk ${i}`));
  for (let i = 0; i < 3; i++) w.push(writeFile(join(imp, `n${i}.mp4`), `new ${i}`));
  w.push(writeFile(join(root, 'store', 'q.mp4'), pad('quoted')), writeFile(join(imp, QUOTED), pad('quoted')));
  w.push(writeFile(join(root, 'store', 'odd.mp4'), pad('odd')), writeFile(bufPath(imp, ODD_DUP), pad('odd')));
  w.push(writeFile(join(imp, HOSTILE), 'hostile'), writeFile(bufPath(imp, ODD_NEW), 'odd new'));
  await Promise.all(w);
  // The page opened before the tree existed.
  await t.page.click('#refreshFolders');
  await t.page.waitForFunction(() => document.querySelectorAll('#folderList input').length === 4);
});

after(async () => {
  if (!t) return;
  assert.deepEqual(t.browser.errors, [], 'no script errors in the page');
  await t.close();
});

const status = (id) =>
  t.page.evaluate((id) => {
    const s = document.getElementById(id);
    if (s.hidden) return null;
    return {
      kind: s.className,
      text: s.querySelector('.status-text').textContent,
      problems: [...s.querySelectorAll('.problem')].map((p) => p.textContent),
    };
  }, id);

async function waitStatus(id, pattern) {
  await t.page.waitForFunction(
    ({ id, src }) => new RegExp(src).test(document.querySelector(`#${id}:not([hidden]) .status-text`)?.textContent ?? ''),
    { id, src: pattern.source },
    { timeout: 60000 },
  );
  return status(id);
}

async function checkFolder(name, on = true) {
  // The row's title is its path alone; its text also holds the reference switch.
  await t.page.locator(`#folderList .folder-row[title$="/${name}"]`).locator('input').setChecked(on);
}

const mainRow = (name) => t.page.locator('#compareList tr.main').filter({ has: t.page.locator('td.name', { hasText: name }) });
const selText = () => t.page.textContent('#compareSel');

/** Turns to the page that lists `name` (entries keep the backend's order). */
async function pageWith(name) {
  const { page } = t;
  const prev = page.locator('#comparePager [aria-label="Previous page"]');
  while ((await prev.count()) > 0 && (await prev.isEnabled())) await prev.click();
  const next = page.locator('#comparePager [aria-label="Next page"]');
  while ((await mainRow(name).count()) === 0 && (await next.count()) > 0 && (await next.isEnabled())) await next.click();
  assert.equal(await mainRow(name).count(), 1, `${name} is listed`);
  return mainRow(name);
}

describe('Scan tab', () => {
  test('Stop ends a running scan with its message in the neutral style', async () => {
    const { page } = t;
    assert.ok(await page.isDisabled('#startScan'), 'nothing checked: Start scan is blocked');
    await checkFolder('bulk');
    assert.equal(await page.textContent('#folderCount'), '1 of 4 selected');
    // Seen from the page: the first progress event of the scan presses Stop.
    await page.evaluate(() => {
      let done = false;
      window.runtime.EventsOn('scan-progress', () => {
        if (done) return;
        done = true;
        document.getElementById('stopScan').click();
      });
    });
    await page.click('#startScan');
    const s = await waitStatus('scanStatus', /stopped/);
    assert.deepEqual(s, { kind: 'status', text: 'Scan stopped', problems: [] });
    assert.ok(await page.isHidden('#scanProgress'));
    assert.ok(await page.isDisabled('#stopScan'));
  });

  test('a scan drives the bar and lists an unreadable folder as a problem', async () => {
    const { page } = t;
    await page.click('#selectAllFolders');
    assert.equal(await page.textContent('#folderCount'), '4 of 4 selected');
    // Listed, chosen, then gone before the scan reads it.
    await rm(join(root, 'gone'), { recursive: true });
    await page.evaluate(() => {
      window.seen = [];
      const bar = document.getElementById('scanProgress');
      new MutationObserver(() => {
        if (!bar.hidden) window.seen.push(bar.querySelector('.progress-label')?.textContent + ' | ' + bar.querySelector('.progress-nums')?.textContent);
      }).observe(bar, { subtree: true, childList: true, characterData: true, attributes: true });
    });
    await page.click('#startScan');
    const s = await waitStatus('scanStatus', /^Scan complete\./);
    assert.equal(s.kind, 'status status-warn');
    assert.ok(!s.text.includes('| Errors:'), s.text);
    assert.equal(s.problems.length, 1);
    assert.match(s.problems[0], /\/gone: /);
    const seen = await page.evaluate(() => window.seen);
    assert.ok(seen.some((x) => /^Folder 1 of 4: listing files\.\.\. \| .*elapsed$/.test(x)), seen.join('\n'));
    assert.ok(seen.some((x) => /^Folder [34] of 4: /.test(x)), seen.join('\n'));
  });
});

describe('Compare folder tab', () => {
  test('an import folder: stored files with their copies, new files, paging and select all', async () => {
    const { page } = t;
    await page.click('nav [data-tab="compare"]');
    assert.equal(await page.textContent('#compareList'), 'Choose a folder and click Compare.');
    // A POSIX root is joined with a slash.
    assert.equal(await page.inputValue('#dbPath'), join(root, 'Dorvane.db'));
    assert.ok(await page.isDisabled('#startCompare'));
    await t.app.answerPickers([imp]);
    await page.click('#browseCompareFolder');
    await page.click('#startCompare');
    const s = await waitStatus('compareStatus', /^Found/);
    assert.equal(s.kind, 'status status-ok');
    assert.deepEqual(
      await page.$$eval('#compareView button', (bs) => bs.map((b) => b.textContent)),
      ['Already in database (152)', 'Not in database (5)'],
    );
    assert.equal(await page.textContent('#comparePager .pager-text'), '1–100 of 152');
    assert.equal(await page.locator('#compareList tr.main').count(), 100);
    // A file stored twice is one entry with two copies beneath it.
    const refs = await mainRow('i007.mp4').evaluate((tr) => {
      const out = [];
      for (let r = tr.nextElementSibling; r && r.classList.contains('ref'); r = r.nextElementSibling) {
        out.push(r.querySelector('td.name').textContent);
      }
      return out;
    });
    assert.deepEqual(refs, ['↳ in database: s007.mp4', '↳ in database: s007.mp4']);

    await page.click('#compareSelectAll');
    // The import folder lies outside the scan root, where the quarantine cannot take its files:
    // the button is off and says why, instead of refusing every file one by one.
    assert.match(
      await selText(),
      /^152 files selected {2}· {2}.* will be freedMove to quarantine is off: the quarantine holds only files below the scan root \/.*\/root, and this folder is outside it\.$/,
    );
    assert.ok(await page.isDisabled('#quarantineSelected'));
    assert.match(await page.getAttribute('#quarantineSelected', 'title'), /^Move to quarantine is off: /);
    assert.equal(await page.textContent('#deleteSelected'), 'Delete 152 files');
    const rowBackground = () => page.$eval('#compareList tr.main.sel td.name', (td) => getComputedStyle(td).backgroundColor);
    const deleteBackground = await rowBackground();
    await page.click('#comparePager [aria-label="Next page"]');
    assert.equal(await page.textContent('#comparePager .pager-text'), '101–152 of 152');
    assert.ok(await page.$$eval('#compareList tr.main input', (bs) => bs.length === 52 && bs.every((b) => b.checked)));
    await page.click('#compareSelectNone');
    assert.equal(await selText(), 'Nothing selected');
    assert.ok(await page.isDisabled('#deleteSelected'));
    assert.ok(await page.isDisabled('#copySelected'));

    // The other view: selection cleared, no Delete, no "will be freed".
    await page.click('#compareSelectAll');
    await page.click('[data-view="unique"]');
    assert.equal(await selText(), 'Nothing selected');
    assert.ok(await page.isHidden('#deleteSelected'));
    await page.locator('#compareList tr.main input').first().check();
    assert.match(await selText(), /^1 file selected {2}· {2}\d+ B$/);
    // Selected new files are to be copied, not deleted: not the colour of a delete.
    assert.notEqual(await rowBackground(), deleteBackground);
    await page.click('#compareSelectNone');
    await page.click('[data-view="dupes"]');
  });

  test('hostile and non-UTF-8 names are text everywhere', async () => {
    const { page } = t;
    await page.click('[data-view="unique"]');
    const names = await page.$$eval('#compareList tr.main td.name', (tds) => tds.map((td) => [td.textContent, td.title]));
    assert.ok(names.some(([n, title]) => n === '<img src=x onerror=alert(1)>.mp4' && title === n), JSON.stringify(names));
    assert.ok(names.some(([n]) => n === 'new-\uFFFD.mp4'), JSON.stringify(names));
    assert.equal(await page.locator('#compareList img, #compareList b').count(), 0);
    await page.click('[data-view="dupes"]');
    const row = await pageWith(QUOTED);
    assert.equal(await row.locator('td.name').textContent(), QUOTED);
    assert.equal(await row.locator('td.chk input').getAttribute('aria-label'), 'Select ' + QUOTED);
    assert.equal(await row.locator('[data-open]').getAttribute('title'), 'Open ' + QUOTED);
    assert.equal(await page.locator('#compareList b, #compareList img').count(), 0);
    assert.ok(await page.isHidden('#dialogLayer'), 'nothing ran');
  });

  test('a verified delete removes the files; a changed file is refused and stays selected', async () => {
    const { page } = t;
    // Same size, other content: the proof by full hash fails.
    await writeFile(join(imp, 'i002.mp4'), pad('content 00X'));
    // The whole cell is the check box's target.
    await (await pageWith('i000.mp4')).locator('td.chk').click();
    await mainRow('i001.mp4').locator('td.chk input').check();
    await mainRow('i002.mp4').locator('td.chk input').check();
    await (await pageWith('odd-\uFFFD\uFFFD.mp4')).locator('td.chk input').check();
    assert.match(await selText(), /^4 files selected/);
    await page.click('#deleteSelected');
    await page.locator('#dialogLayer').waitFor();
    assert.equal(await page.textContent('#dialogTitle'), 'Delete 4 files?');
    assert.equal(
      await page.textContent('#dialogText'),
      '4 files (256 B) will be deleted from disk. This cannot be undone.',
    );
    await page.click('#dialogButtons button.danger');
    await page.waitForFunction(() => document.getElementById('dialogTitle').textContent === 'Some files were not deleted');
    const details = await page.$$eval('#dialogDetails .problem', (ps) => ps.map((p) => p.textContent));
    assert.equal(details.length, 1);
    assert.match(details[0], /i002\.mp4/);
    await page.click('#dialogButtons button');
    const s = await status('compareStatus');
    assert.equal(s.kind, 'status status-warn');
    assert.equal(s.problems.length, 1);

    assert.ok(!existsSync(join(imp, 'i000.mp4')) && !existsSync(join(imp, 'i001.mp4')));
    assert.ok(!existsSync(bufPath(imp, ODD_DUP)), 'the non-UTF-8 name was deleted');
    assert.ok(existsSync(join(imp, 'i002.mp4')));
    assert.ok(existsSync(join(root, 'store', 's000.mp4')), 'database copies stay');
    assert.equal(await page.textContent('#compareView button'), 'Already in database (149)');
    assert.ok(await (await pageWith('i002.mp4')).locator('td.chk input').isChecked());
    assert.equal(await mainRow('i000.mp4').count(), 0);
    assert.match(await selText(), /^1 file selected/);
    await page.click('#compareSelectNone');
  });

  test('copy with each answer to a conflict, then move', async () => {
    const { page } = t;
    const dest = join(t.dir, 'dest');
    await mkdir(dest);
    await page.click('[data-view="unique"]');
    await mainRow('n0.mp4').locator('td.chk input').check();
    // The last copy's status line says the same as the next one will: blank it,
    // so the wait sees this copy's line, not the one before.
    const blankStatus = () =>
      page.evaluate(() => {
        const text = document.querySelector('#compareStatus .status-text');
        if (text) text.textContent = '';
      });
    const copy = async (answer) => {
      await t.app.answerPickers([dest]);
      await blankStatus();
      await page.click('#copySelected');
      if (answer) {
        await page.locator('#dialogLayer').waitFor();
        assert.equal(await page.textContent('#dialogTitle'), '1 file already exists in the destination');
        assert.deepEqual(await page.$$eval('#dialogDetails .problem', (ps) => ps.map((p) => p.textContent)), ['n0.mp4']);
        // Enter answers with the choice that changes nothing.
        assert.equal(await page.evaluate(() => document.activeElement.textContent), 'Skip them');
        await page.click(`#dialogButtons button:text-is("${answer}")`);
      }
      return (await waitStatus('compareStatus', / (to|in) \//)).text;
    };
    assert.equal(await copy(null), `1 file copied to ${dest}`);
    // A copy keeps the list but clears what was copied.
    assert.equal(await selText(), 'Nothing selected');
    await mainRow('n0.mp4').locator('td.chk input').check();
    await writeFile(join(dest, 'n0.mp4'), 'older');
    assert.equal(await copy('Skip them'), `Nothing copied: 1 skipped, already in ${dest}`);
    assert.equal(await readFile(join(dest, 'n0.mp4'), 'utf8'), 'older');
    await mainRow('n0.mp4').locator('td.chk input').check();
    assert.equal(await copy('Keep both'), `1 file copied to ${dest}`);
    assert.equal((await readdir(dest)).length, 2);
    await mainRow('n0.mp4').locator('td.chk input').check();
    assert.equal(await copy('Replace'), `1 file copied to ${dest}`);
    assert.equal(await readFile(join(dest, 'n0.mp4'), 'utf8'), 'new 0');
    assert.equal((await readdir(dest)).length, 2);

    // A move takes the files out of the list; odd bytes travel intact.
    const dest2 = join(t.dir, 'dest2');
    await mkdir(dest2);
    await mainRow('new-\uFFFD.mp4').locator('td.chk input').check();
    await mainRow(HOSTILE).locator('td.chk input').check();
    await t.app.answerPickers([dest2]);
    await page.click('#moveSelected');
    assert.equal((await waitStatus('compareStatus', /moved/)).text, `2 files moved to ${dest2}`);
    assert.ok(existsSync(bufPath(dest2, ODD_NEW)) && existsSync(join(dest2, HOSTILE)));
    assert.equal(await mainRow(HOSTILE).count(), 0);
    assert.equal(await page.locator('#compareView button').nth(1).textContent(), 'Not in database (3)');
    await page.click('[data-view="dupes"]');
  });

  test('a dragged column keeps its width after a reload; a double-click resets it', async () => {
    const { page } = t;
    // One evaluation: a late re-render of the list between finding the column
    // and measuring it would measure a detached element.
    const nameWidth = () =>
      page.evaluate(() => document.querySelector('#compareList col[data-k="name"]').getBoundingClientRect().width);
    const before = await nameWidth();
    const box = await page.locator('#compareList th[data-k="name"] .col-resize').boundingBox();
    await page.mouse.move(box.x + 6, box.y + 10);
    await page.mouse.down();
    await page.mouse.move(box.x - 60, box.y + 10, { steps: 4 });
    await page.mouse.move(box.x - 500, box.y + 10, { steps: 4 });
    await page.mouse.up();
    assert.equal(await nameWidth(), 120, 'stops at the minimum');
    assert.deepEqual(
      JSON.parse(await page.evaluate(() => localStorage.getItem('dorvane.columnWidths'))),
      { compare: { name: 120 } },
    );

    await page.reload();
    await page.waitForFunction(() => document.getElementById('dbPath').value !== '');
    await page.click('nav [data-tab="compare"]');
    await t.app.answerPickers([imp]);
    await page.click('#browseCompareFolder');
    await page.click('#startCompare');
    await waitStatus('compareStatus', /^Found/);
    assert.equal(await nameWidth(), 120);

    await page.dblclick('#compareList th[data-k="name"] .col-resize');
    assert.equal(await nameWidth(), before);
    assert.deepEqual(JSON.parse(await page.evaluate(() => localStorage.getItem('dorvane.columnWidths'))), { compare: {} });
  });
});
