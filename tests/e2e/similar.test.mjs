// The Similar images tab in Chromium against the real backend, on a folder of
// made-up photos with smaller variants of each, an unrelated photo and a
// broken file: the groups are found, a keep rule selects the smaller variants,
// they move to the quarantine after a question that says they are not copies,
// and come back from the Info tab.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { openApp } from './harness.mjs';
import { similarFolder } from '../bridge/similar-pictures.mjs';

let ctx;
let page;
let root;
let made;

const haveVips = (() => {
  try {
    execFileSync('vips', ['--version'], { stdio: 'ignore' });
    return true;
  } catch {
    return false;
  }
})();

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

// The listed pictures, group by group: [path, checked].
async function listed() {
  return page.$$eval('#similarList tbody tr', (rows) => {
    const groups = [];
    for (const r of rows) {
      if (r.classList.contains('grp')) groups.push([]);
      else groups[groups.length - 1].push([r.querySelector('td.name').title, r.querySelector('td.chk input').checked]);
    }
    return groups;
  });
}

describe('Similar images tab', { skip: !haveVips && 'needs the libvips command line (scripts/setup)' }, () => {
  before(async () => {
    ctx = await openApp({
      config: (d) => `scan_root: ${join(d, 'tree')}\nvalid_extensions: []\nmin_file_size: 1\nhash_workers: 2\n`,
    });
    page = ctx.page;
    root = join(ctx.dir, 'tree');
    mkdirSync(root, { recursive: true });
    made = similarFolder(root);
    const scan = await page.evaluate((r) => window.go.main.App.StartScan([r], false, true), root);
    assert.match(scan.Message, /^Scan/i);
  });

  after(async () => {
    await ctx?.close();
  });

  test('finds the groups of variants and reports the broken picture', async () => {
    await page.click('nav [data-tab="similar"]');
    assert.equal(
      await page.locator('#similarList .rt-empty').textContent(),
      'Choose how similar the pictures must be, then click Find similar images.',
    );
    // The default step is "Similar"; the steps say what they mean.
    assert.equal(await page.locator('.similar-steps button.on').textContent(), 'Similar');
    assert.match(await page.locator('#similarHint').textContent(), /^Similar \(up to 10 of 64 bits\)/);
    await page.click('#startSimilar');
    const text = await waitStatus('similarStatus', /Found|Error/);
    assert.match(text, /^Found 2 groups of similar pictures \(8 pictures\) among 10 pictures; 10 pictures decoded; 1 picture could not be read/);
    assert.match(await page.locator('#similarStatus').textContent(), /broken\.jpg/);
    const groups = await listed();
    assert.deepEqual(groups.map((g) => g.length), [4, 4]);
    for (const g of groups) {
      const photo = Object.values(made).find((m) => m.original === g[0][0]);
      assert.ok(photo, `an original leads its group: ${g[0][0]}`);
      assert.deepEqual(g.slice(1).map(([p]) => p).sort(), [...photo.variants].sort());
    }
    // Facts of the best picture: its dimensions, format and no distance.
    const best = page.locator('#similarList tbody tr:not(.grp)').first();
    assert.equal(await best.locator('td.dims').textContent(), '640 × 480');
    assert.equal(await best.locator('td.fmt').textContent(), 'JPEG');
    assert.equal(await best.locator('td.dist').textContent(), '–');
    assert.equal(await page.locator('#similarSel').textContent(), 'Nothing selected');
    assert.ok(await page.locator('#quarantineSimilar').isDisabled());
  });

  test('keeping the largest resolution selects the smaller variants; they move to the quarantine and come back', async () => {
    await page.selectOption('#similarKeep', 'resolution');
    assert.equal(await page.inputValue('#similarKeep'), '');
    const groups = await listed();
    for (const g of groups) {
      assert.equal(g[0][1], false, 'the original stays');
      assert.ok(g.slice(1).every(([, on]) => on), 'every smaller variant is selected');
    }
    assert.equal(await page.locator('#quarantineSimilar').textContent(), 'Move 6 to quarantine');
    await page.click('#quarantineSimilar');
    await page.locator('#dialogLayer').waitFor();
    assert.equal(await page.locator('#dialogTitle').textContent(), 'Move 6 files to quarantine?');
    assert.match(await page.locator('#dialogText').textContent(), /not identical copies/);
    assert.equal(await page.locator('#dialogButtons button.danger').count(), 0, 'nothing here deletes');
    await page.locator('#dialogButtons button.primary').click();
    assert.match(await waitStatus('similarStatus', /quarantine/), /^6 files moved to quarantine/);
    const variants = Object.values(made).flatMap((m) => m.variants);
    for (const v of variants) assert.ok(!existsSync(v), `${v} moved`);
    for (const m of Object.values(made)) assert.ok(existsSync(m.original));
    assert.equal(await page.locator('#similarList .rt-empty').textContent(), 'No similar pictures found.');

    await page.click('nav [data-tab="info"]');
    await page.waitForFunction(() => document.querySelectorAll('#quarantineList tbody tr').length === 6);
    for (const box of await page.locator('#quarantineList tbody td.chk input').all()) await box.check();
    await page.click('#restoreQuarantine');
    await page.waitForFunction(() => document.querySelector('#quarantineList .rt-empty')?.textContent === 'The quarantine is empty.');
    for (const v of variants) assert.ok(existsSync(v), `${v} restored`);
    assert.deepEqual(ctx.browser.errors, []);
  });

  test('a group and a picture ignored from the list stay hidden at the next search and come back when taken back', async () => {
    await page.click('nav [data-tab="similar"]');
    await page.click('#startSimilar');
    await waitStatus('similarStatus', /^Found 2 groups/);
    let groups = await listed();
    const [first, second] = groups.map((g) => g.map(([p]) => p));
    // A picture of the second group that is not its best one.
    const picture = second[2];
    await page.locator('#similarList tbody tr:not(.grp)', { has: page.locator(`td.name[title="${picture}"]`) }).locator('button.ign-file').click();
    assert.match(await waitStatus('similarStatus', /ignored in groups/), /ignored in groups until it changes\.$/);
    await page.locator('#similarList tr.grp button.grp-ignore').first().click();
    assert.match(await waitStatus('similarStatus', /Group of 4/), /^Group of 4 similar pictures ignored/);
    groups = await listed();
    assert.deepEqual(groups.map((g) => g.map(([p]) => p)), [second.filter((p) => p !== picture)]);

    await page.click('#startSimilar');
    assert.match(await waitStatus('similarStatus', /^Found/), /^Found 1 group of similar pictures \(3 pictures\).*; 1 ignored group not shown/);
    assert.deepEqual((await listed()).map((g) => g.map(([p]) => p)), [second.filter((p) => p !== picture)]);

    // The section lists both, each with its way back; the group is taken back.
    await page.click('#similarShowIgnored');
    assert.equal(await page.locator('#similarShowIgnored').textContent(), 'Ignored (2)');
    const rows = page.locator('#similarIgnoredList li');
    // Newest first: the group was ignored after the picture.
    assert.deepEqual(await rows.locator('.ignored-kind').allTextContents(), ['4 similar', 'Picture']);
    assert.deepEqual(await rows.locator('.ignored-path').allTextContents(), [first.slice().sort()[0], picture]);
    await rows.nth(0).locator('button[data-unignore]').click();
    await page.waitForFunction(() => document.querySelector('#similarShowIgnored')?.textContent === 'Ignored (1)');
    await page.click('#startSimilar');
    assert.match(await waitStatus('similarStatus', /^Found/), /^Found 2 groups/);
    groups = await listed();
    assert.ok(groups.some((g) => g.some(([p]) => p === first[0])), 'the group taken back is shown');
    assert.ok(!groups.flat().some(([p]) => p === picture), 'the ignored picture stays out');
    assert.deepEqual(ctx.browser.errors, []);
  });

  test('a turned copy joins its group only with "Rotated and mirrored" on', async () => {
    const { original } = made.beach;
    const turned = join(root, 'beach', 'turned.jpg');
    execFileSync('vips', ['rot', original, turned, 'd90']);
    await page.evaluate((r) => window.go.main.App.StartScan([r], false, true), root);
    const groupOf = async (path) => (await listed()).find((g) => g.some(([p]) => p === path))?.map(([p]) => p);
    // The last search's "Found" must not pass for this one's.
    const search = async () => {
      await page.$eval('#similarStatus .status-text', (e) => { e.textContent = ''; });
      await page.click('#startSimilar');
      await waitStatus('similarStatus', /^Found/);
    };

    const box = page.locator('#similarTurnsCheck');
    assert.equal(await box.isChecked(), false, 'off unless the setting says otherwise');
    await search();
    assert.equal(await groupOf(turned), undefined, 'a turned copy is another picture with the switch off');

    await box.check();
    await search();
    assert.ok((await groupOf(turned))?.includes(original), 'the turned copy stands in its original\'s group');
    assert.deepEqual(ctx.browser.errors, []);
  });
});
