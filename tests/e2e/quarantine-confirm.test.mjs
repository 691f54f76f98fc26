// Confirming duplicate groups and the quarantine, in Chromium against the real
// backend on a real tree: a near duplicate that shares the first chunk with
// two true copies, three small copies, a file with a second hard link, and a
// pair whose name is not UTF-8. The files move into the quarantine, come back
// in part, and the rest is deleted by emptying it.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, linkSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { openApp } from './harness.mjs';

let ctx;
let page;
let root;

const CHUNK = 4096;
const QUARANTINE = 'Dorvane-Quarantine';
const bytes = (size, seed) => {
  const b = Buffer.alloc(size);
  for (let i = 0; i < size; i++) b[i] = (i * 29 + seed * 11) & 0xff;
  return b;
};
const BAD_NAME = Buffer.concat([Buffer.from('bad'), Buffer.from([0xfe]), Buffer.from('.jpg')]);
/** A path below the root whose last name is not UTF-8, as raw bytes. */
const badPath = (base, dir) => Buffer.concat([Buffer.from(join(base, dir) + '/'), BAD_NAME]);

function put(rel, content) {
  const p = join(root, rel);
  mkdirSync(join(p, '..'), { recursive: true });
  writeFileSync(p, content);
  return p;
}

const rel = (p) => p.slice(root.length + 1);

// The listed files, group by group, as paths below the root.
async function listed() {
  return page.$$eval('#dbDuplicatesList tbody tr', (rows) => {
    const groups = [];
    for (const r of rows) {
      if (r.classList.contains('grp')) groups.push([]);
      else groups[groups.length - 1].push(r.querySelector('td.dir').title);
    }
    return groups;
  });
}

async function statusText(id) {
  return page.locator(`#${id} .status-text`).textContent();
}

async function waitStatus(id, re) {
  await page.waitForFunction(
    ([i, src]) => new RegExp(src).test(document.querySelector(`#${i} .status-text`)?.textContent ?? ''),
    [id, re.source],
  );
  return statusText(id);
}

const dbRow = (dir, name) =>
  page.locator('#dbDuplicatesList tr', { has: page.locator(`td.dir[title="${join(root, dir, name)}"]`) });

before(async () => {
  ctx = await openApp({
    config: (d) =>
      `scan_root: ${join(d, 'tree')}\nvalid_extensions: [.jpg, .bin, .dat]\nmin_file_size: 1\n` +
      `hash_chunk_size: ${CHUNK}\nhash_workers: 2\nverify_full_hash_before_delete: true\n`,
  });
  page = ctx.page;
  root = join(ctx.dir, 'tree');
  const near = bytes(3 * CHUNK, 1);
  put('Near/a.bin', near);
  put('Near/c.bin', near);
  const other = Buffer.from(near);
  other[2 * CHUNK + 9] ^= 0xff;
  put('Near/b.bin', other);
  put('Pics/x.jpg', bytes(1500, 2));
  put('Copy/x.jpg', bytes(1500, 2));
  put('Old/x.jpg', bytes(1500, 2));
  put('Links/h1.dat', bytes(2 * CHUNK, 3));
  linkSync(join(root, 'Links/h1.dat'), join(root, 'Links/h2.dat'));
  put('Other/h.dat', bytes(2 * CHUNK, 3));
  mkdirSync(join(root, 'Odd1'));
  mkdirSync(join(root, 'Odd2'));
  writeFileSync(badPath(root, 'Odd1'), bytes(1200, 4));
  writeFileSync(badPath(root, 'Odd2'), bytes(1200, 4));
  const scan = await page.evaluate((r) => window.go.main.App.StartScan([r], false, true), root);
  assert.match(scan.Message, /^Scan/i);
});

after(async () => {
  await ctx?.close();
});

describe('Confirm groups', () => {
  test('splits off the near duplicate, marks the true groups and shows a hard link once', async () => {
    await page.click('nav [data-tab="dbcompare"]');
    assert.ok(await page.locator('#confirmDBGroups').isDisabled(), 'nothing to confirm before a search');
    await page.click('#startDBCompare');
    await waitStatus('dbCompareStatus', /^Found/);
    const found = await listed();
    const nearBefore = found.find((g) => g.some((p) => p.endsWith('Near/a.bin')));
    assert.equal(nearBefore.length, 3, 'the near duplicate shares size and first chunk');
    // Only the groups of files no larger than the hash chunk, hashed whole, are confirmed as found.
    assert.equal(await page.locator('.grp-confirmed').count(), 2);
    assert.equal(await page.locator('.grp-unconfirmed').count(), 2);

    // A selection made before the confirmation follows its files.
    await dbRow('Copy', 'x.jpg').locator('td.chk input').check();
    await dbRow('Near', 'b.bin').locator('td.chk input').check();
    assert.ok(await page.locator('#confirmDBGroups').isEnabled());
    await page.click('#confirmDBGroups');
    const msg = await waitStatus('dbCompareStatus', /^Confirmed/);
    assert.match(msg, /split off/);

    const groups = (await listed()).map((g) => g.map(rel).sort());
    assert.deepEqual(
      groups.find((g) => g[0].startsWith('Near')),
      ['Near/a.bin', 'Near/c.bin'],
      'b.bin left its group and, alone, every group',
    );
    assert.ok(!groups.flat().includes('Near/b.bin'));
    assert.equal(await page.locator('#dbDuplicatesList tr.grp').count(), groups.length);
    assert.equal(await page.locator('#dbDuplicatesList tr.grp .grp-confirmed').count(), groups.length, 'every true group is marked');
    assert.match(await page.locator('.grp-confirmed').first().getAttribute('title'), /whole-content hash/);

    // The two links of one file are one entry; only the copy in Other counts as reclaimable.
    const links = groups.find((g) => g.some((p) => p.startsWith('Other/')));
    assert.equal(links.length, 2);
    const badge = page.locator('#dbDuplicatesList .hl-badge');
    assert.equal(await badge.count(), 1);
    assert.equal(await badge.textContent(), '+1 hard link');
    const tip = await badge.getAttribute('title');
    assert.ok(tip.includes(join(root, 'Links/h1.dat')) && tip.includes(join(root, 'Links/h2.dat')), tip);
    const linkHead = page.locator('#dbDuplicatesList tr.grp', { hasText: '8.00 KB' });
    assert.match(await linkHead.textContent(), /2 copies {2}· {2}8\.00 KB reclaimable/);

    assert.equal(await page.locator('#dbSel .sel-line').textContent(), '1 file selected  ·  1.46 KB will be freed');
    assert.equal(await page.locator('#dbSel .sel-note').textContent(), '1 of 1 selected file in confirmed groups');
    assert.ok(await dbRow('Copy', 'x.jpg').locator('td.chk input').isChecked());
    await page.click('#dbSelectNone');
  });
});

describe('Quarantine', () => {
  test('a quarantine that cannot be read says why in place of its list', async () => {
    await page.click('nav [data-tab="info"]');
    const db = await page.inputValue('#quarantineDBPath');
    await ctx.app.answerPickers([join(ctx.dir, 'none.db'), db]);
    await page.click('#browseQuarantineDB');
    await page.waitForFunction(() => /not found/.test(document.querySelector('#quarantineList .rt-empty')?.textContent ?? ''));
    assert.ok(await page.locator('#emptyQuarantine').isDisabled());
    await page.click('#browseQuarantineDB');
    await page.waitForFunction(() => document.querySelector('#quarantineList .rt-empty')?.textContent === 'The quarantine is empty.');
    await page.click('nav [data-tab="dbcompare"]');
  });

  test('moves a selection out of DB duplicates, restores part of it and deletes the rest', async () => {
    for (const [dir, name] of [['Copy', 'x.jpg'], ['Old', 'x.jpg']]) await dbRow(dir, name).locator('td.chk input').check();
    await page.locator('#dbDuplicatesList tr', { has: page.locator(`td.dir[title^="${join(root, 'Odd2')}/"]`) }).locator('td.chk input').check();
    assert.equal(await page.locator('#quarantineSelectedDBDupes').textContent(), 'Move to quarantine');
    assert.equal(await page.locator('#deleteSelectedDBDupes').textContent(), 'Delete 3 files', 'the red button names the count');
    await page.click('#quarantineSelectedDBDupes');
    await page.locator('#dialogLayer').waitFor();
    assert.equal(await page.locator('#dialogTitle').textContent(), 'Move 3 files to quarantine?');
    assert.match(await page.locator('#dialogText').textContent(), /^3 files \(4\.10 KB\) will be moved to the quarantine folder/);
    await page.locator('#dialogButtons button.primary').click();
    assert.match(await waitStatus('dbCompareStatus', /quarantine/), /^3 files moved to quarantine/);

    for (const gone of ['Copy/x.jpg', 'Old/x.jpg']) {
      assert.ok(!existsSync(join(root, gone)), gone);
      assert.ok(existsSync(join(root, QUARANTINE, gone)), `${gone} is held`);
    }
    assert.ok(!existsSync(badPath(root, 'Odd2')));
    assert.ok(existsSync(badPath(join(root, QUARANTINE), 'Odd2')), 'the odd name is held under its own bytes');
    // The group of three lost two copies and with them its place in the list.
    assert.ok(!(await listed()).flat().some((p) => p.endsWith('/x.jpg')));

    await page.click('nav [data-tab="info"]');
    await page.waitForFunction(() => document.querySelectorAll('#quarantineList tbody tr').length === 3);
    assert.equal(await page.locator('#quarantineHeld').textContent(), '3 files held  ·  4.10 KB');
    assert.ok(await page.locator('#restoreQuarantine').isDisabled());
    const byDir = (dir) => page.locator('#quarantineList tr', { has: page.locator(`td.dir[title^="${join(root, dir)}/"]`) });
    assert.equal(await byDir('Odd2').locator('td.name').textContent(), 'bad\uFFFD.jpg');
    await byDir('Odd2').locator('td.chk input').check();
    await byDir('Copy').locator('td.chk input').check();
    assert.equal(await page.locator('#restoreQuarantine').textContent(), 'Restore 2 files');
    await page.click('#restoreQuarantine');
    await page.waitForFunction(() => document.querySelectorAll('#quarantineList tbody tr').length === 1);
    assert.ok(existsSync(join(root, 'Copy/x.jpg')), 'restored to its old place');
    assert.deepEqual(readFileSync(badPath(root, 'Odd2')), bytes(1200, 4), 'the odd name came back byte for byte');
    assert.ok(!existsSync(join(root, QUARANTINE, 'Copy/x.jpg')));
    assert.equal(await page.locator('#quarantineHeld').textContent(), '1 file held  ·  1.46 KB');

    await page.click('#emptyQuarantine');
    await page.locator('#dialogLayer').waitFor();
    assert.equal(await page.locator('#dialogTitle').textContent(), 'Empty the quarantine?');
    assert.equal(
      await page.locator('#dialogText').textContent(),
      '1 file (1.46 KB) held in the quarantine will be deleted from disk. This cannot be undone.',
    );
    await page.locator('#dialogButtons button.danger').click();
    await page.waitForFunction(() => document.querySelector('#quarantineList .rt-empty')?.textContent === 'The quarantine is empty.');
    assert.ok(!existsSync(join(root, QUARANTINE, 'Old/x.jpg')));
    assert.ok(!existsSync(join(root, 'Old/x.jpg')));
    assert.ok(await page.locator('#emptyQuarantine').isDisabled());
  });

  test('restore refuses to overwrite a file that stands at the old place again', async () => {
    await page.click('nav [data-tab="search"]');
    await page.fill('#searchQuery', 'Pics x.jpg');
    await page.press('#searchQuery', 'Enter');
    await waitStatus('searchStatus', /found/);
    await page.click('#selectAllSearch');
    await page.click('#quarantineSelectedSearch');
    await page.locator('#dialogButtons button.primary').click();
    await waitStatus('searchStatus', /moved to quarantine/);
    put('Pics/x.jpg', 'new');
    await page.click('nav [data-tab="info"]');
    await page.waitForFunction(() => document.querySelectorAll('#quarantineList tbody tr').length === 1);
    await page.click('#quarantineSelectAll');
    await page.click('#restoreQuarantine');
    await page.waitForFunction(() => document.getElementById('dialogTitle')?.textContent === 'Some files were not restored');
    assert.match(await page.locator('#dialogDetails').textContent(), /exists again; not restored/);
    await page.keyboard.press('Escape');
    assert.equal(readFileSync(join(root, 'Pics/x.jpg'), 'utf8'), 'new');
    assert.equal(await page.locator('#quarantineList tbody tr').count(), 1, 'still held');
  });
});

describe('Compare folder', () => {
  test('a compared file that the index holds elsewhere moves to the quarantine', async () => {
    await page.click('nav [data-tab="compare"]');
    await ctx.app.answerPickers([join(root, 'Other')]);
    await page.click('#browseCompareFolder');
    await page.waitForFunction(() => !document.getElementById('startCompare').disabled);
    await page.click('#startCompare');
    // One compared file, paired with both names of the linked copy.
    await waitStatus('compareStatus', /^Found 2 duplicates/);
    await page.click('#compareSelectAll');
    await page.click('#quarantineSelected');
    assert.equal(await page.locator('#dialogTitle').textContent(), 'Move 1 file to quarantine?');
    await page.locator('#dialogButtons button.primary').click();
    assert.match(await waitStatus('compareStatus', /quarantine/), /^1 file moved to quarantine/);
    assert.ok(existsSync(join(root, QUARANTINE, 'Other/h.dat')));
    assert.ok(!existsSync(join(root, 'Other/h.dat')));
    assert.equal(await page.locator('#compareList .rt-empty').count(), 1, 'the moved file left the list');
  });
});

describe('Default action', () => {
  test('the Config choice makes Move to quarantine the red button in the three result tabs', async () => {
    const red = async () =>
      page.$$eval('button[data-remove]', (bs) => Object.fromEntries(bs.map((b) => [b.id, b.classList.contains('danger')])));
    assert.deepEqual(await red(), {
      quarantineSelected: false,
      deleteSelected: true,
      quarantineSelectedDBDupes: false,
      deleteSelectedDBDupes: true,
      quarantineSelectedSearch: false,
      deleteSelectedSearch: true,
    });
    await page.click('nav [data-tab="config"]');
    await page.click('[data-default-action="quarantine"]');
    await waitStatus('cfgStatus', /Saved/);
    assert.match(readFileSync(ctx.cfgPath, 'utf8'), /^default_delete_action: quarantine$/m);
    assert.equal(await page.getAttribute('[data-default-action="quarantine"]', 'aria-pressed'), 'true');
    const flipped = {
      quarantineSelected: true,
      deleteSelected: false,
      quarantineSelectedDBDupes: true,
      deleteSelectedDBDupes: false,
      quarantineSelectedSearch: true,
      deleteSelectedSearch: false,
    };
    assert.deepEqual(await red(), flipped);
    // The choice is the configuration's, so a new page shows it too.
    await page.reload();
    await page.waitForFunction(() => document.querySelector('#quarantineSelectedSearch')?.classList.contains('danger'));
    assert.deepEqual(await red(), flipped);
    assert.deepEqual(ctx.browser.errors, []);
  });
});
