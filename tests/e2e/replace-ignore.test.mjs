// The replacement menu, the reference lock and the ignore list of DB
// duplicates, in Chromium against the real backend on a real tree: copies
// are replaced by hard links (the temporary folder has them), clones are
// offered only where the volume can share storage, a reference copy cannot be
// ticked, and an ignored group and file leave the list, are counted in the
// search's message and come back when taken back.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, readFileSync, statSync, utimesSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { openApp } from './harness.mjs';

let ctx;
let page;
let root;

const bytes = (size, seed) => {
  const b = Buffer.alloc(size);
  for (let i = 0; i < size; i++) b[i] = (i * 31 + seed * 7) & 0xff;
  return b;
};

function put(rel, content) {
  const p = join(root, rel);
  mkdirSync(join(p, '..'), { recursive: true });
  writeFileSync(p, content);
  return p;
}

async function waitStatus(re) {
  await page.waitForFunction(
    (src) => new RegExp(src).test(document.querySelector('#dbCompareStatus .status-text')?.textContent ?? ''),
    re.source,
  );
  return page.locator('#dbCompareStatus .status-text').textContent();
}

const row = (rel) => page.locator('#dbDuplicatesList tr', { has: page.locator(`td.dir[title="${join(root, rel)}"]`) });
const groupCount = () => page.locator('#dbDuplicatesList tr.grp').count();

async function search() {
  await page.click('#startDBCompare');
  return waitStatus(/^Found/);
}

before(async () => {
  ctx = await openApp({
    config: (d) =>
      `scan_root: ${join(d, 'tree')}\nvalid_extensions: [.bin]\nmin_file_size: 1\nhash_workers: 2\n` +
      `verify_full_hash_before_delete: true\nreference_folders: [${join(d, 'tree', 'Master')}]\n`,
  });
  page = ctx.page;
  root = join(ctx.dir, 'tree');
  put('Master/a.bin', bytes(6000, 1));
  put('Copies/a.bin', bytes(6000, 1));
  put('Copies/b.bin', bytes(7000, 2));
  put('Backup/b.bin', bytes(7000, 2));
  put('Keep/c.bin', bytes(8000, 3));
  put('Keep2/c.bin', bytes(8000, 3));
  put('Keep3/c.bin', bytes(8000, 3));
  const scan = await page.evaluate((r) => window.go.main.App.StartScan([r], false, true), root);
  assert.match(scan.Message, /^Scan/i);
  await page.click('nav [data-tab="dbcompare"]');
});

after(async () => {
  await ctx?.close();
});

describe('DB duplicates: reference copies and replacements', () => {
  test('a reference copy carries a lock, cannot be ticked, and a keep rule leaves it', async () => {
    await search();
    const master = row('Master/a.bin');
    assert.equal(await master.locator('.ref-lock').count(), 1);
    assert.ok(await master.locator('td.chk input').isDisabled());
    await page.selectOption('#keepRule', 'shortest');
    assert.ok(!(await master.locator('td.chk input').isChecked()), 'the rule kept the reference copy');
    assert.ok(await row('Copies/a.bin').locator('td.chk input').isChecked());
    await page.click('#dbSelectNone');
  });

  test('the menu offers a hard link, says why clones are not possible here, and links a copy', async () => {
    const menu = page.locator('#replaceSelectedDBDupes');
    assert.ok(await menu.isDisabled(), 'nothing selected yet');
    await row('Backup/b.bin').locator('td.chk input').check();
    await page.waitForFunction(() => !document.querySelector('#replaceSelectedDBDupes').disabled);
    const link = menu.locator('option[value="link"]');
    const clone = menu.locator('option[value="clone"]');
    assert.ok(!(await link.isDisabled()));
    // The temporary folder lies on a volume that may or may not share storage:
    // whichever it is, a disabled choice says why.
    if (await clone.isDisabled()) {
      assert.equal(await clone.textContent(), 'Replace with clone (not here)');
      assert.match(await clone.getAttribute('title'), /^Not possible on this volume: ./);
    }
    await menu.selectOption('link');
    // The question opens once the page has measured what the link frees.
    await page.locator('#dialogLayer').waitFor();
    const dialogText = await page.locator('#dialogText').textContent();
    assert.match(dialogText, /a later edit through any of them changes all of them/);
    // Measured before asking: the copy is a file of its own, so all of it goes.
    assert.match(dialogText, /\. 6\.84 KB will be freed\./);
    await page.click('#dialogButtons button:has-text("Replace 1 file")');
    const msg = await waitStatus(/^Replaced/);
    assert.match(msg, /^Replaced 1 file by hard links \(full-hash verified: 1, skipped: 0\), 6\.84 KB freed/);
    const a = statSync(join(root, 'Backup/b.bin'));
    const b = statSync(join(root, 'Copies/b.bin'));
    assert.equal(a.ino, b.ino, 'one file under two names');
    assert.deepEqual(readFileSync(join(root, 'Backup/b.bin')), bytes(7000, 2));
    assert.equal(await row('Backup/b.bin').count(), 0, 'the replaced copy left the list');
  });
});

describe('DB duplicates: the ignore list', () => {
  test('an ignored group and file leave the list, are counted, listed and taken back', async () => {
    let msg = await search();
    const before = await groupCount();
    // The group of the three c.bin copies.
    const cGroup = page.locator('#dbDuplicatesList tr.grp', { hasText: '7.81 KB' });
    await cGroup.locator('button[data-ignore-group]').click();
    await waitStatus(/ignored: it is hidden until one of its files changes/);
    assert.equal(await groupCount(), before - 1);
    const toggle = page.locator('#dbShowIgnored');
    assert.equal(await toggle.textContent(), 'Ignored (1)');

    msg = await search();
    assert.match(msg, /; 1 ignored group not shown$/);
    assert.equal(await groupCount(), before - 1);

    // Ignoring one file of a two-file group dissolves it.
    await row('Copies/a.bin').locator('button[data-ignore-file]').click();
    await waitStatus(/ignored in groups until it changes/);
    msg = await search();
    assert.match(msg, /; 2 ignored groups not shown$/);
    await page.waitForFunction(() => document.querySelector('#dbShowIgnored').textContent === 'Ignored (2)');

    await toggle.click();
    const items = page.locator('#dbIgnoredList li');
    assert.equal(await items.count(), 2);
    assert.match(await items.nth(0).textContent(), /^File.*Copies\/a\.bin/);
    assert.match(await items.nth(1).textContent(), /^Group of 3.*Keep\/c\.bin/);
    await items.nth(1).locator('button[data-unignore]').click();
    await page.waitForFunction(() => document.querySelectorAll('#dbIgnoredList li').length === 1);
    msg = await search();
    assert.match(msg, /; 1 ignored group not shown$/);
    assert.equal(await page.locator('#dbDuplicatesList tr.grp', { hasText: '7.81 KB' }).count(), 1, 'the group is back');
  });

  test('an entry whose file changed is marked as no longer matching and can be removed', async () => {
    // The ignored file gets other bytes of its size, dated out of the first scan's second.
    const changed = put('Copies/a.bin', bytes(6000, 9));
    const earlier = new Date(Date.now() - 120_000);
    utimesSync(changed, earlier, earlier);
    await page.evaluate((r) => window.go.main.App.StartScan([r], false, true), root);
    await search();
    const items = page.locator('#dbIgnoredList li');
    await page.waitForFunction(() => document.querySelector('#dbIgnoredList li.stale'));
    assert.equal(await items.count(), 1);
    assert.match(await items.first().textContent(), /^File.*Copies\/a\.bin.*no longer matches/);
    assert.equal(await items.first().locator('button[data-unignore]').textContent(), 'Remove');
    assert.equal(
      await page.locator('#dbIgnoredList .ignored-stale-head').textContent(),
      '1 entry no longer matches: its files changed or are gone from the index. Remove it',
    );
    await page.click('#dbIgnoredList button[data-unignore-stale]');
    await waitStatus(/^1 entry that no longer matched removed from the ignore list\.$/);
    assert.equal(await page.locator('#dbIgnoredList .ignored-empty').textContent(), 'Nothing is ignored.');
  });
});
