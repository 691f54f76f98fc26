// The DB duplicates and Search tabs in Chromium against the real backend, on
// a real tree with known groups: three copies with different creation times,
// names that sort naturally (Photo2/Photo10), a near duplicate that shares the
// first chunk but differs later, a pair that the user selects completely, and
// a pair with a markup name and a name that is not UTF-8.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { openApp } from './harness.mjs';

let ctx;
let page;
let root;

const CHUNK = 4096;
const bytes = (size, seed) => {
  const b = Buffer.alloc(size);
  for (let i = 0; i < size; i++) b[i] = (i * 31 + seed * 7) & 0xff;
  return b;
};
const BAD_NAME = Buffer.concat([Buffer.from('bad'), Buffer.from([0xff]), Buffer.from('.jpg')]);

function put(rel, content) {
  const p = join(root, rel);
  mkdirSync(join(p, '..'), { recursive: true });
  writeFileSync(p, content);
  return p;
}

// The paths of the listed files, each with its check mark, group by group.
async function listed() {
  return page.$$eval('#dbDuplicatesList tbody tr', (rows) => {
    const groups = [];
    for (const r of rows) {
      if (r.classList.contains('grp')) groups.push([]);
      else groups[groups.length - 1].push([r.querySelector('td.dir').title, r.querySelector('td.chk input').checked]);
    }
    return groups;
  });
}
const rel = (p) => p.slice(root.length + 1);
async function keptByGroup() {
  return (await listed()).map((g) => g.filter(([, on]) => !on).map(([p]) => rel(p)));
}

async function chooseRule(value) {
  await page.selectOption('#keepRule', value);
  assert.equal(await page.inputValue('#keepRule'), '', 'the menu returns to its prompt');
}

async function confirmDialog() {
  await page.locator('#dialogLayer').waitFor();
  const text = await page.locator('#dialogText').textContent();
  await page.locator('#dialogButtons button.danger').click();
  return text;
}

async function statusText(id) {
  return page.locator(`#${id} .status-text`).textContent();
}

before(async () => {
  ctx = await openApp({
    config: (d) =>
      `scan_root: ${join(d, 'tree')}\nvalid_extensions: [.jpg, .bin, .dat]\nmin_file_size: 1\n` +
      `hash_chunk_size: ${CHUNK}\nhash_workers: 2\nverify_full_hash_before_delete: true\n`,
  });
  page = ctx.page;
  root = join(ctx.dir, 'tree');
  // Creation times are whole seconds: the three copies are written apart.
  put('Old/Sub/IMG_1 copy.jpg', bytes(3000, 1));
  await sleep(1100);
  put('Archiv/Fotos/IMG_1.jpg', bytes(3000, 1));
  await sleep(1100);
  put('Urlaub/IMG_1.jpg', bytes(3000, 1));
  put('Cam/Photo10.jpg', bytes(2000, 2));
  put('Cam/Photo2.jpg', bytes(2000, 2));
  const near = bytes(3 * CHUNK, 3);
  put('Near/a.bin', near);
  const other = Buffer.from(near);
  other[2 * CHUNK + 5] ^= 0xff;
  put('Near/b.bin', other);
  put('Both/x.dat', bytes(1500, 4));
  put('Both/y.dat', bytes(1500, 4));
  put('Odd/<i>x<i>.jpg', bytes(1200, 5));
  writeFileSync(Buffer.concat([Buffer.from(join(root, 'Odd') + '/'), BAD_NAME]), bytes(1200, 5));
  const scan = await page.evaluate((r) => window.go.main.App.StartScan([r], false, true), root);
  assert.match(scan.Message, /^Scan/i);
});

after(async () => {
  await ctx?.close();
});

describe('DB duplicates tab', () => {
  test('finds the groups, most space first, names shown as text', async () => {
    await page.click('nav [data-tab="dbcompare"]');
    assert.equal(await page.locator('#dbDuplicatesList .rt-empty').textContent(), 'Click Find duplicates to search the database.');
    await page.click('#startDBCompare');
    await page.waitForFunction(() => /Found/.test(document.querySelector('#dbCompareStatus .status-text')?.textContent ?? ''));
    assert.match(await statusText('dbCompareStatus'), /^Found 5 duplicate groups \(11 files, /);
    const groups = await listed();
    assert.deepEqual(groups.map((g) => g.length), [2, 3, 2, 2, 2]);
    assert.deepEqual(groups[1].map(([p]) => rel(p)), ['Archiv/Fotos/IMG_1.jpg', 'Old/Sub/IMG_1 copy.jpg', 'Urlaub/IMG_1.jpg']);
    // Files no larger than the hash chunk were hashed whole: those groups are confirmed as found;
    // the near duplicates' group is marked, and the status says how many such groups there are.
    assert.match(await page.locator('#dbDuplicatesList tr.grp').nth(1).textContent(), /^2\.93 KB3 copies {2}· {2}5\.86 KB reclaimable✓ confirmed$/);
    assert.match(await page.locator('#dbDuplicatesList tr.grp').nth(0).textContent(), /^12\.0 KB2 copies {2}· {2}12\.0 KB reclaimablenot confirmed$/);
    assert.match(await statusText('dbCompareStatus'), /\. 1 of 5 groups is not confirmed: only size and first part match\. Confirm groups reads it whole\.$/);
    // Markup in a name is text, and a name that is not UTF-8 still arrives.
    assert.equal(await page.locator('#dbDuplicatesList i').count(), 0);
    assert.equal(await page.locator('#dbDuplicatesList td.name', { hasText: '<i>x<i>.jpg' }).count(), 1);
    assert.equal(await page.locator('#dbDuplicatesList td.name', { hasText: 'bad\uFFFD.jpg' }).count(), 1);
    assert.equal(await page.locator('#dbSel').textContent(), 'Nothing selected');
    assert.ok(await page.locator('#deleteSelectedDBDupes').isDisabled());
  });

  test('each keep rule keeps the file it names, one per group', async () => {
    const cases = [
      // [rule, kept file of the three copies, kept file of Photo2/Photo10]
      ['first', 'Archiv/Fotos/IMG_1.jpg', 'Cam/Photo2.jpg'],
      ['oldest', 'Old/Sub/IMG_1 copy.jpg', null],
      ['newest', 'Urlaub/IMG_1.jpg', null],
      ['shortest', 'Urlaub/IMG_1.jpg', 'Cam/Photo2.jpg'],
    ];
    for (const [rule, three, photo] of cases) {
      await chooseRule(rule);
      const kept = await keptByGroup();
      assert.ok(kept.every((k) => k.length === 1), `${rule}: one keeper per group`);
      assert.deepEqual(kept[1], [three], rule);
      if (photo) assert.deepEqual(kept[2], [photo], rule);
      assert.match(await page.locator('#dbSel .sel-line').textContent(), /^6 files selected {2}· {2}.* will be freed$/);
    }
    const marks = await page.$$eval('#dbDuplicatesList td.mark', (c) => c.map((x) => x.textContent));
    assert.equal(marks.filter((t) => t === 'keep').length, 5);
    assert.equal(marks.filter((t) => t === 'delete').length, 6);
  });

  test('folder rule: copies inside, groups entirely inside left out with a warning', async () => {
    await ctx.app.answerPickers([join(root, 'Near'), join(root, 'Cam') + '/', join(root, 'cam')]);
    await chooseRule('folder');
    await page.waitForFunction(() => /inside/.test(document.querySelector('#dbCompareStatus .status-text')?.textContent ?? ''));
    assert.equal(await statusText('dbCompareStatus'), `Selected 0 files inside ${join(root, 'Near')}. 1 group has all copies in that folder and was left out.`);
    assert.match(await page.getAttribute('#dbCompareStatus', 'class'), /status-warn/);
    await chooseRule('folder');
    await page.waitForFunction(() => /Cam\/\./.test(document.querySelector('#dbCompareStatus .status-text')?.textContent ?? ''));
    // Both files of the Cam group are inside, so that group is left out too.
    assert.match(await statusText('dbCompareStatus'), /^Selected 0 files inside .*1 group has all copies/);
    // On a case-sensitive tree "cam" is another folder.
    await chooseRule('folder');
    await page.waitForFunction(() => /\/cam\./.test(document.querySelector('#dbCompareStatus .status-text')?.textContent ?? ''));
    assert.equal(await statusText('dbCompareStatus'), `Selected 0 files inside ${join(root, 'cam')}.`);
    await page.click('#dbSelectNone');
  });

  test('filter and sort change the view, never the selection', async () => {
    await chooseRule('first');
    await page.fill('#dbDupeFilter', 'photo10');
    await page.waitForFunction(() => document.querySelectorAll('#dbDuplicatesList tr.grp').length === 1);
    assert.match(await page.locator('#dbSel').textContent(), /^6 files selected/);
    await page.fill('#dbDupeFilter', 'fotos urlaub');
    await page.waitForFunction(() => document.querySelector('#dbDuplicatesList .rt-empty')?.textContent === 'No group matches the filter.');
    await page.fill('#dbDupeFilter', '');
    await page.waitForFunction(() => document.querySelectorAll('#dbDuplicatesList tr.grp').length === 5);
    await page.selectOption('#dbSort', 'count');
    assert.equal((await listed())[0].length, 3);
    await page.selectOption('#dbSort', 'path');
    assert.deepEqual((await listed()).map((g) => rel(g[0][0]).split('/')[0]), ['Archiv', 'Both', 'Cam', 'Near', 'Odd']);
    await page.selectOption('#dbSort', 'wasted');
    assert.match(await page.locator('#dbSel').textContent(), /^6 files selected/);
  });

  test('delete with verification: copies go, the near duplicate stays, a fully selected group is left out', async () => {
    await chooseRule('first');
    // Leave the odd names for the Search tab, and select every copy of Both.
    const row = (name) => page.locator('#dbDuplicatesList tr', { has: page.locator(`td.name[title="${name}"]`) });
    await row('bad\uFFFD.jpg').locator('td.chk input').uncheck();
    await row('x.dat').locator('td.chk input').check();
    // Nothing of Both is deleted: its rows say so, and neither the button nor the freed figure counts them.
    assert.match(await page.locator('#dbDuplicatesList tr.grp', { hasText: '1.46 KB' }).textContent(), /All copies selected: this group is left out, none of its copies will be deleted\.$/);
    // The clicked row also holds the focus; what matters is that it is not marked as going.
    const classes = (await row('x.dat').getAttribute('class')).split(' ');
    assert.ok(classes.includes('sel-whole') && !classes.includes('sel'), classes.join(' '));
    assert.equal(await row('y.dat').locator('td.mark').textContent(), 'left out');
    assert.equal(await page.locator('#deleteSelectedDBDupes').textContent(), 'Delete 4 files');
    assert.match(await page.locator('#dbSel').textContent(), /^4 files selected {2}· {2}19\.8 KB will be freed.*Every copy of 1 group is selected/);
    await page.click('#deleteSelectedDBDupes');
    const question = await confirmDialog();
    assert.match(question, /^4 files \(19\.8 KB\) will be deleted from disk\. This cannot be undone\.\n\nEvery copy of 1 group is selected: that group is left out, none of its copies is deleted\.$/);
    await page.waitForFunction(() => document.getElementById('dialogTitle')?.textContent === 'Some files were not deleted');
    const problems = await page.locator('#dialogDetails').textContent();
    assert.match(problems, /Near\/b\.bin: full-hash mismatch: files are not identical/);
    await page.keyboard.press('Escape');

    for (const gone of ['Old/Sub/IMG_1 copy.jpg', 'Urlaub/IMG_1.jpg', 'Cam/Photo10.jpg']) assert.ok(!existsSync(join(root, gone)), gone);
    for (const kept of ['Archiv/Fotos/IMG_1.jpg', 'Cam/Photo2.jpg', 'Near/a.bin', 'Near/b.bin', 'Both/x.dat', 'Both/y.dat']) {
      assert.ok(existsSync(join(root, kept)), kept);
    }
    assert.match(await statusText('dbCompareStatus'), /^Deleted 3 files \(full-hash verified: 3, skipped: 1\) {2}· {2}7\.81 KB freed$/);
    // Dissolved groups vanish; refused files stay listed and selected, each saying why.
    const groups = await listed();
    assert.deepEqual(groups.map((g) => g.map(([p, on]) => [rel(p), on])), [
      [['Near/a.bin', false], ['Near/b.bin', true]],
      [['Both/x.dat', true], ['Both/y.dat', true]],
      [['Odd/<i>x<i>.jpg', false], ['Odd/bad\uFFFD.jpg', false]],
    ]);
    assert.equal(await row('b.bin').locator('td.mark').textContent(), 'kept');
    assert.equal(await row('b.bin').locator('td.mark .tag').getAttribute('title'), 'Not deleted: full-hash mismatch: files are not identical');
    assert.match(await page.locator('#dbDuplicatesList tr.grp').nth(1).textContent(), /All copies selected: this group is left out/);
    assert.match(await page.locator('#dbSel').textContent(), /^1 file selected/);
  });
});

describe('Search tab', () => {
  async function search(query, { regex = false, within = false } = {}) {
    await page.fill('#searchQuery', query);
    await page.setChecked('#searchRegex', regex);
    await page.setChecked('#searchInResults', within);
    const before = await page.locator('#searchStatus').textContent();
    await page.press('#searchQuery', 'Enter');
    await page.waitForFunction(
      (b) => {
        const t = document.querySelector('#searchStatus .status-text')?.textContent ?? '';
        return t !== 'Searching…' && t !== '' && (t !== b || document.querySelector('#startSearch').disabled === false);
      },
      before,
    );
    return statusText('searchStatus');
  }
  const names = () => page.$$eval('#searchResults td.name', (c) => c.map((x) => x.textContent));

  test('words, wildcards and an expression; within results without a backend call', async () => {
    await page.click('nav [data-tab="search"]');
    assert.equal(await page.locator('#searchResults .rt-empty').textContent(), 'Enter words and press Enter.');
    assert.equal(await search('cam photo'), '1 file found.');
    assert.deepEqual(await names(), ['Photo2.jpg']);
    assert.equal(await search('Near ?.bin'), '2 files found.');
    assert.equal(await search('^.*/(a|b)\\.bin$', { regex: true }), '2 files found.');
    // Anchored on the name: the expression is tried on the name as well as the path, and the hint says so.
    assert.equal(await search('^IMG_\\d\\.jpg$', { regex: true }), '1 file found.');
    assert.match(await page.locator('#searchHint').textContent(), /tried on the file name and on the whole path/);
    // An invalid expression clears the rows of the search before it.
    assert.match(await search('(', { regex: true }), /^invalid regular expression: /);
    assert.equal(await page.locator('#searchResults tbody tr').count(), 0);
    assert.equal(await search('nothing-like-this'), '0 files found.');
    assert.equal(await page.getAttribute('#searchStatus', 'class'), 'status');
    assert.equal(await search(''), '8 files found.');
    assert.equal(await search('.jpg', { within: true }), '4 files of 8 match.');
    assert.equal(await search('[', { regex: true, within: true }), 'Invalid regular expression: /[/: Unterminated character class');
    // No rows stay under the error; the results are kept to narrow again.
    assert.equal(await page.locator('#searchResults tbody tr').count(), 0);
    assert.equal(await search('', { within: true }), '8 files of 8 match.');
  });

  test('four sortable columns with arrows and their first directions', async () => {
    const header = (k) => page.locator(`#searchResults th[data-k="${k}"]`);
    assert.equal(await header('name').locator('.sort-arrow').textContent(), '▲');
    await header('size').click();
    assert.equal(await header('size').locator('.sort-arrow').textContent(), '▼');
    assert.deepEqual((await names()).slice(0, 3), ['a.bin', 'b.bin', 'IMG_1.jpg']);
    await header('size').click();
    assert.equal(await header('size').locator('.sort-arrow').textContent(), '▲');
    assert.deepEqual((await names()).slice(0, 2).sort(), ['<i>x<i>.jpg', 'bad\uFFFD.jpg']);
    await header('dir').click();
    assert.deepEqual(await names(), ['IMG_1.jpg', 'x.dat', 'y.dat', 'Photo2.jpg', 'a.bin', 'b.bin', '<i>x<i>.jpg', 'bad\uFFFD.jpg']);
    await header('date').click();
    assert.equal(await header('date').locator('.sort-arrow').textContent(), '▼');
    await header('name').click();
    assert.equal(await header('name').locator('.sort-arrow').textContent(), '▲');
    assert.equal(await header('date').locator('.sort-arrow').count(), 0);
  });

  test('delete from the hits: a name that is not UTF-8 is verified and removed', async () => {
    assert.equal(await search('bad'), '1 file found.');
    await page.click('#selectAllSearch');
    await page.click('#deleteSelectedSearch');
    await confirmDialog();
    await page.waitForFunction(() => /^Deleted/.test(document.querySelector('#searchStatus .status-text')?.textContent ?? ''));
    assert.equal(await statusText('searchStatus'), 'Deleted 1 file (full-hash verified: 1, skipped: 0)  ·  1.17 KB freed');
    assert.ok(!existsSync(Buffer.concat([Buffer.from(join(root, 'Odd') + '/'), BAD_NAME])));
    assert.equal(await page.locator('#searchResults .rt-empty').textContent(), 'Enter words and press Enter.');
  });

  test('a delete of files without another copy says so and offers the quarantine', async () => {
    // The copies of Archiv/Fotos/IMG_1.jpg and Cam/Photo2.jpg were deleted above.
    assert.equal(await search('IMG_1'), '1 file found.');
    await page.click('#selectAllSearch');
    await page.click('#deleteSelectedSearch');
    await page.locator('#dialogLayer').waitFor();
    assert.match(await page.locator('#dialogText').textContent(), /^This file has no other copy in the index: it will be gone for good\.\n\n1 file \(2\.93 KB\) will be deleted/);
    assert.deepEqual(await page.$$eval('#dialogButtons button', (bs) => bs.map((b) => b.textContent)), ['Cancel', 'Move 1 file to quarantine', 'Delete 1 file']);
    assert.equal(await page.evaluate(() => document.activeElement.textContent), 'Cancel');
    await page.keyboard.press('Escape');
    assert.ok(existsSync(join(root, 'Archiv/Fotos/IMG_1.jpg')));

    assert.equal(await search('(Photo2|x)\\.(jpg|dat)$', { regex: true }), '2 files found.');
    await page.click('#selectAllSearch');
    await page.click('#deleteSelectedSearch');
    await page.locator('#dialogLayer').waitFor();
    assert.match(await page.locator('#dialogText').textContent(), /^1 of these files has no other copy in the index: it will be gone for good\./);
    await page.click('#dialogButtons button:text-is("Move 2 files to quarantine")');
    await page.waitForFunction(() => /moved to quarantine/.test(document.querySelector('#searchStatus .status-text')?.textContent ?? ''));
    assert.match(await statusText('searchStatus'), /^2 files moved to quarantine \(3\.42 KB\)/);
    assert.ok(!existsSync(join(root, 'Cam/Photo2.jpg')) && existsSync(join(root, 'Dorvane-Quarantine/Cam/Photo2.jpg')));
  });

  test('a list cut at the backend limit names the true total', async () => {
    const many = join(root, 'many');
    mkdirSync(many);
    for (let i = 0; i <= 20000; i++) writeFileSync(join(many, `zq${i}.dat`), 'x');
    const scan = await page.evaluate((r) => window.go.main.App.StartScan([r], false, false), many);
    assert.match(scan.Message, /^Scan/i);
    assert.equal(
      await search('zq'),
      '20,001 files found. The first 20,000 are listed; add words to narrow the search.',
    );
    assert.match(await page.getAttribute('#searchStatus', 'class'), /status-warn/);
    assert.equal(await page.locator('#searchPager .pager-text').textContent(), '1–200 of 20,000');
    assert.equal(await page.locator('#searchResults tbody tr').count(), 200);
    await page.click('#selectAllSearch');
    assert.match(await page.locator('#searchSel').textContent(), /^20,000 files selected/);
    assert.deepEqual(ctx.browser.errors, []);
  });
});
