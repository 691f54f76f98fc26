// Thumbnails, the preview pane and rows driven by mouse and keys, in Chromium
// against the real backend: a JPEG, a video and a HEIC file (made here with
// ffmpeg and vips), each with a copy in another folder.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, copyFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { openApp } from './harness.mjs';

let ctx;
let page;
let root;
let cache;

const rowOf = (dir, name) =>
  page.locator('#dbDuplicatesList tr', { has: page.locator(`td.dir[title="${join(root, dir, name)}"]`) });

/** The paths of the checked rows of the DB duplicates list. */
const checked = () =>
  page.$$eval('#dbDuplicatesList tbody tr', (rows) =>
    rows.filter((r) => r.querySelector('td.chk input')?.checked).map((r) => r.querySelector('td.dir').title),
  );

before(async () => {
  cache = mkdtempSync(join(tmpdir(), 'dorvane-e2e-cache-'));
  process.env.XDG_CACHE_HOME = cache;
  ctx = await openApp({
    config: (d) =>
      `scan_root: ${join(d, 'tree')}\nvalid_extensions: [.jpg, .mp4, .heic]\nmin_file_size: 1\n` +
      // A layout no default has, to see that every date follows it.
      'verify_full_hash_before_delete: true\ndate_time_format: "%Y/%m/%d %H.%M"\n',
  });
  delete process.env.XDG_CACHE_HOME;
  page = ctx.page;
  root = join(ctx.dir, 'tree');
  for (const d of ['Pics', 'Copy']) mkdirSync(join(root, d), { recursive: true });
  const jpg = join(root, 'Pics', 'photo.jpg');
  execFileSync('ffmpeg', ['-loglevel', 'error', '-f', 'lavfi', '-i', 'testsrc=size=1200x800', '-frames:v', '1', '-y', jpg]);
  execFileSync('vips', ['copy', jpg, join(root, 'Pics', 'photo.heic')]);
  execFileSync('ffmpeg', ['-loglevel', 'error', '-f', 'lavfi', '-i', 'testsrc=size=320x240:rate=10', '-t', '2',
    '-pix_fmt', 'yuv420p', '-y', join(root, 'Pics', 'clip.mp4')]);
  for (const n of ['photo.jpg', 'photo.heic', 'clip.mp4']) copyFileSync(join(root, 'Pics', n), join(root, 'Copy', n));
  const scan = await page.evaluate((r) => window.go.main.App.StartScan([r], false, true), root);
  assert.match(scan.Message, /^Scan/i);
  await page.setViewportSize({ width: 1400, height: 900 });
  await page.click('nav [data-tab="dbcompare"]');
  await page.click('#startDBCompare');
  await page.waitForFunction(() => /^Found/.test(document.querySelector('#dbCompareStatus .status-text')?.textContent ?? ''));
});

after(async () => {
  await ctx?.close();
  rmSync(cache, { recursive: true, force: true });
});

describe('thumbnails and the preview pane', () => {
  test('every row of an image, a video and a HEIC file gets its thumbnail', async () => {
    await page.waitForFunction(() => document.querySelectorAll('#dbDuplicatesList td.thumb img').length === 6, null, {
      timeout: 30000,
    });
    const states = await page.$$eval('#dbDuplicatesList td.thumb', (cells) => cells.map((c) => c.dataset.state));
    assert.deepEqual(states, Array(6).fill('done'));
    assert.equal(await page.locator('#dbDuplicatesList .thumb-video').count(), 2);
  });

  test('a click shows every copy of the group side by side with the facts that differ', async () => {
    await rowOf('Pics', 'photo.jpg').locator('td.name').click();
    const cards = page.locator('.pv-pane .pv-card');
    await page.waitForFunction(() => document.querySelectorAll('.pv-pane .pv-card .pv-pic img').length === 2);
    assert.equal(await cards.count(), 2);
    const facts = await cards.evaluateAll((cs) =>
      cs.map((c) => Object.fromEntries([...c.querySelectorAll('dt')].map((dt) => [dt.textContent, [dt.nextElementSibling.textContent, dt.classList.contains('pv-diff')]]))),
    );
    assert.deepEqual(facts[0].Dimensions, ['1200 × 800', false]);
    assert.deepEqual(facts[1].Dimensions, ['1200 × 800', false]);
    assert.equal(facts[0].Folder[1], true, 'the folders differ');
    assert.notEqual(facts[0].Folder[0], facts[1].Folder[0]);
    assert.equal(facts[0].Size[1], false);

    // A mark set in the pane is the row's mark.
    await cards.nth(1).locator('.pv-mark').click();
    const paths = await checked();
    assert.equal(paths.length, 1);
    assert.match(paths[0], /photo\.jpg$/);
    assert.equal(await cards.nth(1).locator('.pv-mark').getAttribute('aria-pressed'), 'true');
    await cards.nth(1).locator('.pv-mark').click();
    assert.deepEqual(await checked(), []);
  });

  test('the pane hides, comes back, and stays as it was left', async () => {
    await page.click('#dbcompare-tab .pv-pane .pv-hide');
    assert.ok(await page.locator('#dbcompare-tab .pv-split.pv-hidden').isVisible());
    assert.ok(await page.locator('#dbcompare-tab .pv-pane').isHidden());
    const stored = await page.evaluate(() => JSON.parse(localStorage.getItem('dorvane.preview')));
    assert.equal(stored.hidden, true);
    await page.locator('#dbcompare-tab .pv-show').click();
    assert.equal(await page.locator('#dbcompare-tab .pv-split.pv-hidden').count(), 0);
    // Narrow, the pane stands below the list.
    await page.setViewportSize({ width: 960, height: 900 });
    await page.waitForFunction(() => document.querySelector('#dbcompare-tab .pv-split')?.classList.contains('pv-below'));
    await page.setViewportSize({ width: 1400, height: 900 });
  });
});

describe('rows driven by keys and mouse', () => {
  test('arrows move the focus, Space marks, Shift extends, Ctrl+A marks every row shown', async () => {
    await page.click('#dbSelectNone');
    const order = await page.$$eval('#dbDuplicatesList tbody tr:not(.grp) td.dir', (tds) => tds.map((t) => t.title));
    await page.locator('#dbDuplicatesList').focus();
    await page.keyboard.press('Home');
    await page.keyboard.press('ArrowDown');
    await page.keyboard.press('Space');
    assert.deepEqual(await checked(), [order[1]]);
    const focused = await page.$eval('#dbDuplicatesList tr.focus td.dir', (t) => t.title);
    assert.equal(focused, order[1]);
    await page.keyboard.press('Shift+ArrowDown');
    await page.keyboard.press('Shift+ArrowDown');
    assert.deepEqual(await checked(), order.slice(1, 4));
    // Space on a marked row takes the mark off again.
    await page.keyboard.press('Space');
    assert.deepEqual(await checked(), order.slice(1, 3));
    await page.keyboard.press('Control+a');
    assert.deepEqual(await checked(), order);
    await page.click('#dbSelectNone');

    // Shift+click marks the range from the last clicked row.
    await rowOf('Pics', 'photo.jpg').locator('td.name').click();
    const first = order.indexOf(join(root, 'Pics', 'photo.jpg'));
    const last = Math.min(order.length - 1, first + 2);
    const target = order[last];
    await page.locator(`#dbDuplicatesList td.dir[title="${target}"]`).click({ modifiers: ['Shift'] });
    assert.deepEqual(await checked(), order.slice(first, last + 1));
    await page.click('#dbSelectNone');
  });

  test('Delete asks the same question as the button, and nothing goes without the answer', async () => {
    await rowOf('Copy', 'photo.jpg').locator('td.name').click();
    await page.keyboard.press('Space');
    await page.keyboard.press('Delete');
    await page.locator('#dialogLayer').waitFor();
    const fromKey = await page.locator('#dialogTitle').textContent();
    await page.keyboard.press('Escape');
    await page.locator('#dialogLayer').waitFor({ state: 'hidden' });
    await page.click('#deleteSelectedDBDupes');
    await page.locator('#dialogLayer').waitFor();
    assert.equal(await page.locator('#dialogTitle').textContent(), fromKey);
    assert.match(fromKey, /^Delete 1 file\?$/);
    await page.keyboard.press('Escape');
    assert.deepEqual(await checked(), [join(root, 'Copy', 'photo.jpg')]);
    await page.click('#dbSelectNone');
  });

  test('the context menu previews, selects the group and is reached with the keyboard', async () => {
    await rowOf('Pics', 'clip.mp4').locator('td.name').click({ button: 'right' });
    const items = await page.locator('.ctx-menu button').allTextContents();
    for (const want of ['Preview', 'Select group', 'Copy path']) assert.ok(items.includes(want), items.join());
    await page.locator('.ctx-menu button', { hasText: 'Select group' }).click();
    assert.deepEqual((await checked()).sort(), [join(root, 'Copy', 'clip.mp4'), join(root, 'Pics', 'clip.mp4')]);
    await page.locator('#dbDuplicatesList').focus();
    await page.keyboard.press('Shift+F10');
    assert.ok(await page.locator('.ctx-menu button', { hasText: 'Unselect group' }).isVisible());
    await page.keyboard.press('Escape');
    assert.equal(await page.locator('.ctx-menu').count(), 0);
    await page.click('#dbSelectNone');
  });

  test('sortable headers are reached with Tab and announce their order', async () => {
    await page.click('nav [data-tab="search"]');
    await page.fill('#searchQuery', 'photo');
    await page.press('#searchQuery', 'Enter');
    await page.waitForSelector('#searchResults td.thumb');
    const name = page.locator('#searchResults th[data-sort="name"]');
    assert.equal(await name.getAttribute('tabindex'), '0');
    const before = await name.getAttribute('aria-sort');
    await name.focus();
    await page.keyboard.press('Enter');
    const after = await page.locator('#searchResults th[data-sort="name"]').getAttribute('aria-sort');
    assert.notEqual(after, before);
    assert.ok(['ascending', 'descending'].includes(after));
    assert.equal(await page.evaluate(() => document.activeElement?.getAttribute('data-sort')), 'name');
  });
});

/** Each card of a pane: its label, whether it has a picture and a mark button, and its facts. */
const cardsOf = (tab) =>
  page.$$eval(`${tab} .pv-pane .pv-card`, (cs) =>
    cs.map((c) => ({
      label: c.querySelector('.pv-label')?.textContent ?? '',
      picture: c.querySelector('.pv-pic img') !== null,
      mark: c.querySelector('.pv-mark')?.getAttribute('aria-pressed') ?? null,
      facts: Object.fromEntries(
        [...c.querySelectorAll('dt')].map((dt) => [dt.textContent, [dt.nextElementSibling.textContent, dt.classList.contains('pv-diff')]]),
      ),
    })),
  );

describe('the Compare folder pane', () => {
  let incoming;
  before(async () => {
    // A folder outside the index: one copy of an indexed photo and one new picture.
    incoming = join(ctx.dir, 'incoming');
    mkdirSync(incoming, { recursive: true });
    copyFileSync(join(root, 'Pics', 'photo.jpg'), join(incoming, 'photo.jpg'));
    execFileSync('ffmpeg', ['-loglevel', 'error', '-f', 'lavfi', '-i', 'mandelbrot=size=640x480', '-frames:v', '1', '-y', join(incoming, 'new.jpg')]);
    await page.setViewportSize({ width: 1400, height: 900 });
    await page.click('nav [data-tab="compare"]');
    await ctx.app.answerPickers([incoming]);
    await page.click('#browseCompareFolder');
    await page.click('#startCompare');
    await page.waitForSelector('#compareList td.thumb img');
  });

  test('the compared file stands beside its copies in the database, and only it can be marked', async () => {
    await page.locator('#compareList tr', { has: page.locator(`td.dir[title="${join(incoming, 'photo.jpg')}"]`) }).locator('td.name').click();
    await page.waitForFunction(() => document.querySelectorAll('#compare-tab .pv-card .pv-pic img').length === 3, null, { timeout: 30000 });
    const cards = await cardsOf('#compare-tab');
    assert.deepEqual(cards.map((c) => c.label.toLowerCase()), ['compared file', 'in the database', 'in the database']);
    assert.deepEqual(cards.map((c) => c.picture), [true, true, true]);
    assert.deepEqual(cards.map((c) => c.mark), ['false', null, null]);
    for (const c of cards) assert.deepEqual(c.facts.Dimensions, ['1200 × 800', false]);
    assert.deepEqual(cards.map((c) => c.facts.Folder[0]).sort(), [incoming, join(root, 'Copy'), join(root, 'Pics')].sort());
    assert.ok(cards.every((c) => c.facts.Folder[1]), 'the folders differ');

    // The mark on the compared file's card is its row's check box.
    const box = page.locator(`#compareList tr:has(td.dir[title="${join(incoming, 'photo.jpg')}"]) td.chk input`);
    await page.locator('#compare-tab .pv-card .pv-mark').click();
    assert.equal(await box.isChecked(), true);
    assert.equal((await cardsOf('#compare-tab'))[0].mark, 'true');
    await page.locator('#compare-tab .pv-card .pv-mark').click();
    assert.equal(await box.isChecked(), false);
  });

  test('a file not in the database shows alone', async () => {
    await page.click('#compare-tab [data-view="unique"]');
    await page.locator('#compareList td.name', { hasText: 'new.jpg' }).click();
    await page.waitForFunction(() => document.querySelectorAll('#compare-tab .pv-card .pv-pic img').length === 1);
    const cards = await cardsOf('#compare-tab');
    assert.equal(cards.length, 1);
    assert.deepEqual(cards[0].facts.Dimensions, ['640 × 480', false]);
    assert.deepEqual(cards[0].facts.Folder, [incoming, false]);
    await page.click('#compare-tab [data-view="dupes"]');
  });
});

describe('the panes in a 960 px window', () => {
  // The tab, its list and where the pane's picture comes from.
  const tabs = [
    { tab: '#dbcompare-tab', nav: 'dbcompare', list: '#dbDuplicatesList' },
    { tab: '#compare-tab', nav: 'compare', list: '#compareList' },
    { tab: '#search-tab', nav: 'search', list: '#searchResults' },
  ];
  for (const { tab, nav, list } of tabs) {
    test(`${nav}: the list keeps rows above the pane, every column shows, the dates share one form`, async () => {
      await page.setViewportSize({ width: 960, height: 860 });
      await page.click(`nav [data-tab="${nav}"]`);
      await page.locator(`${list} td.name`).first().click();
      await page.waitForSelector(`${tab} .pv-card .pv-pic img`, { timeout: 30000 });
      await page.waitForFunction((t) => document.querySelector(`${t} .pv-split`)?.classList.contains('pv-below'), tab);
      const box = await page.$eval(list, (el) => {
        const r = el.getBoundingClientRect();
        const row = el.querySelector('tbody tr:not(.grp)').getBoundingClientRect();
        const table = el.querySelector('table').getBoundingClientRect();
        return { height: r.height, row: row.height, right: r.left + el.clientWidth, tableRight: table.right };
      });
      assert.ok(box.height >= 4 * box.row, `the list is ${box.height} px high, rows ${box.row} px`);
      assert.ok(box.tableRight <= box.right + 1, `the table ends at ${box.tableRight}, the list at ${box.right}`);
      // Every picture's card shows its facts and mark without scrolling the pane.
      const clipped = await page.$eval(`${tab} .pv-pane`, (pane) => {
        const bottom = pane.getBoundingClientRect().bottom;
        return [...pane.querySelectorAll('.pv-card .pv-mark, .pv-card dt')]
          .filter((e) => e.textContent !== 'Folder')
          .filter((e) => e.getBoundingClientRect().bottom > bottom).length;
      });
      assert.equal(clipped, 0);
      const form = /^\d{4}\/\d{2}\/\d{2} \d{2}\.\d{2}$/;
      const modified = await page.$$eval(`${tab} .pv-card dt`, (dts) =>
        dts.filter((d) => d.textContent === 'Modified').map((d) => d.nextElementSibling.textContent),
      );
      assert.ok(modified.length > 0);
      for (const m of modified) assert.match(m, form);
      for (const d of await page.$$eval(`${list} td.date`, (tds) => tds.map((t) => t.textContent))) assert.match(d, form);
    });
  }
});

describe('the quarantine list', () => {
  const held = () => page.$$eval('#quarantineList tbody tr td.name', (tds) => tds.map((t) => t.title));

  test('an empty quarantine has no pane; a quarantined file is seen large with the folder it came from', async () => {
    await page.setViewportSize({ width: 960, height: 860 });
    await page.click('nav [data-tab="info"]');
    await page.waitForSelector('#quarantineList .rt-empty');
    assert.ok(await page.locator('.quarantine-panel .pv-pane').isHidden());
    assert.ok(await page.locator('.quarantine-panel .pv-show').isHidden());

    const db = join(root, 'Dorvane.db');
    const moved = [join(root, 'Copy', 'photo.jpg'), join(root, 'Copy', 'clip.mp4')];
    await page.evaluate(([p, d]) => window.go.main.App.QuarantineFilesByPaths(p, d), [moved, db]);
    await page.click('#refreshQuarantine');
    await page.waitForFunction(() => document.querySelectorAll('#quarantineList td.thumb img').length === 2, null, { timeout: 30000 });
    assert.deepEqual((await held()).sort(), moved.slice().sort());

    await page.locator('#quarantineList td.name', { hasText: 'photo.jpg' }).click();
    await page.waitForSelector('.quarantine-panel .pv-card .pv-pic img', { timeout: 30000 });
    const [card] = await cardsOf('.quarantine-panel');
    assert.deepEqual(card.facts.Dimensions, ['1200 × 800', false]);
    assert.deepEqual(card.facts['Original folder'], [join(root, 'Copy'), false]);
    assert.equal(card.facts.Folder, undefined, 'the quarantine folder is not where the file belongs');
    assert.equal(card.mark, null, 'a mark here would mean restore, not remove: none is offered');
    assert.match(await page.$eval('.quarantine-panel .pv-card', (c) => c.dataset.path), /Dorvane-Quarantine/);

    // The list keeps its rows above the pane.
    const box = await page.$eval('#quarantineList', (el) => ({
      height: el.getBoundingClientRect().height,
      row: el.querySelector('tbody tr').getBoundingClientRect().height,
    }));
    assert.ok(box.height >= 4 * box.row, `the list is ${box.height} px high`);
  });

  test('the pane follows the keys, and the menu previews', async () => {
    const order = await held();
    await page.locator('#quarantineList').focus();
    for (const [key, i] of [['Home', 0], ['ArrowDown', 1], ['ArrowUp', 0]]) {
      await page.keyboard.press(key);
      const want = order[i].endsWith('clip.mp4') ? 'clip.mp4' : 'photo.jpg';
      await page.waitForFunction(
        (w) => (document.querySelector('.quarantine-panel .pv-card')?.dataset.path ?? '').endsWith(w),
        want,
      );
    }
    await page.click('.quarantine-panel .pv-hide');
    await page.locator('#quarantineList td.name', { hasText: 'clip.mp4' }).click({ button: 'right' });
    await page.locator('.ctx-menu button', { hasText: 'Preview' }).click();
    await page.waitForFunction(() =>
      (document.querySelector('.quarantine-panel .pv-card')?.dataset.path ?? '').endsWith('clip.mp4'),
    );
    assert.ok(await page.locator('.quarantine-panel .pv-pane').isVisible());
  });
});
