// The page's own folder and file chooser, as browser mode shows it on a
// machine without a display: the real page against the real executable, whose
// folder listings feed the chooser.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, rmSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { join } from 'node:path';
import { frontendDir, launchBrowser, startDorvane, tempDir } from './harness.mjs';

const esbuild = createRequire(join(frontendDir, 'package.json'))('esbuild');

let dir, root, app, browser, page;
const BAD = Buffer.from('bad\xff name', 'latin1'); // not valid UTF-8
const MARKUP = '<img src=x onerror="window.__xss=1">';

before(async () => {
  dir = await tempDir();
  root = join(dir, 'root');
  mkdirSync(join(root, 'Alpha', 'Beta'), { recursive: true });
  mkdirSync(join(root, MARKUP));
  mkdirSync(join(root, '.hidden'));
  mkdirSync(Buffer.concat([Buffer.from(root + '/'), BAD]));
  writeFileSync(join(root, 'one.db'), '');
  writeFileSync(join(root, 'notes.txt'), '');
  writeFileSync(join(root, 'OTHER.YAML'), 'scan_root: /tmp\n');
  writeFileSync(join(root, 'Alpha', 'deep.db'), '');
  const cfgPath = join(dir, 'cfg.yaml');
  writeFileSync(cfgPath, `scan_root: ${root}\n`);

  // No display: the backend has no desktop chooser to offer.
  const env = { ...process.env };
  delete env.DISPLAY;
  delete env.WAYLAND_DISPLAY;
  app = await startDorvane(cfgPath, { scripted: false, env });
  browser = await launchBrowser();
  page = browser.page;
  await page.goto(app.url);
  await page.waitForFunction(() => document.getElementById('cfgPath')?.textContent !== '');
  // The page's own pick module, bundled as the page bundles it, reachable
  // from the test; it talks to the same backend as the page.
  const bundle = await esbuild.build({
    stdin: {
      contents: "import * as pick from './src/pick'; window.__pick = pick;",
      resolveDir: frontendDir,
      loader: 'ts',
    },
    bundle: true,
    write: false,
    format: 'iife',
  });
  await page.addScriptTag({ content: bundle.outputFiles[0].text });
});

after(async () => {
  await browser?.close();
  await app?.stop();
  if (dir) rmSync(dir, { recursive: true, force: true });
});

/** Opens a chooser through pick.ts; the returned promise is its answer. */
async function open(kind) {
  // A chooser left open by a failed case would hide the next one.
  if (await page.locator('#chooser').count()) await page.click('#chooserCancel');
  await page.evaluate((k) => {
    window.__answer = window.__pick[k]();
  }, kind);
  // Open once the first listing is shown.
  await page.waitForFunction(() => (document.getElementById('chooserPath')?.value ?? '') !== '');
  return () => page.evaluate(() => window.__answer);
}

const rowNames = () => page.$$eval('#chooserList .chooser-name', (els) => els.map((e) => e.textContent));
const pathField = () => page.inputValue('#chooserPath');
const row = (name) => page.locator('#chooserList .chooser-row', { has: page.getByText(name, { exact: true }) });

describe('the page chooser without a desktop', () => {
  test('the backend says there is no desktop chooser', async () => {
    assert.equal(await page.evaluate(() => window.go.main.App.HasDesktopPickers()), false);
  });

  test('a folder is picked by clicking down the tree, starting at the scan root', async () => {
    const answer = await open('pickFolder');
    assert.equal(await pathField(), root);
    // Folders only, hidden ones only on request, names in natural order.
    assert.deepEqual(await rowNames(), [MARKUP, 'Alpha', 'bad\udcff name']);
    await page.check('#chooserShowHidden');
    assert.ok((await rowNames()).includes('.hidden'));
    await page.uncheck('#chooserShowHidden');

    await row('Alpha').dblclick();
    await page.waitForFunction((p) => document.getElementById('chooserPath').value === p, join(root, 'Alpha'));
    assert.deepEqual(await rowNames(), ['Beta']);
    await row('Beta').click();
    await page.screenshot({ path: '/tmp/dorvane-chooser.png' });
    await page.click('#chooserChoose');
    assert.equal(await answer(), join(root, 'Alpha', 'Beta'));
    assert.equal(await page.locator('#chooser').count(), 0, 'the chooser is gone');
    assert.equal(await page.getAttribute('#app', 'inert'), null, 'the page is usable again');
  });

  test('a typed path is opened with Enter or chosen directly; a missing one is named', async () => {
    let answer = await open('pickFolder');
    await page.fill('#chooserPath', join(root, 'Alpha'));
    await page.press('#chooserPath', 'Enter');
    await page.waitForFunction(() => document.querySelector('#chooserList .chooser-name')?.textContent === 'Beta');
    await page.click('#chooserChoose');
    assert.equal(await answer(), join(root, 'Alpha'));

    answer = await open('pickFolder');
    await page.fill('#chooserPath', join(root, 'nope'));
    await page.press('#chooserPath', 'Enter');
    await page.waitForFunction(() => document.getElementById('chooserNote').classList.contains('error'));
    assert.equal(await page.textContent('#chooserNote'), `Folder not found: ${join(root, 'nope')}`);
    assert.ok(await page.isVisible('#chooser'), 'the chooser stays open');
    // Typed and chosen without Enter: the path is opened, then taken.
    await page.fill('#chooserPath', `${root}/Alpha/Beta/../Beta/`);
    await page.click('#chooserChoose');
    assert.equal(await answer(), join(root, 'Alpha', 'Beta'));

    answer = await open('pickFolder');
    await page.keyboard.press('Escape');
    assert.equal(await answer(), '', 'Escape cancels');
  });

  test('names that are markup or not UTF-8 show as text and can be chosen', async () => {
    let answer = await open('pickFolder');
    assert.equal(await page.locator('#chooserList img').count(), 0, 'no markup from a name');
    assert.equal(await page.evaluate(() => window.__xss), undefined);
    await row(MARKUP).click();
    await page.click('#chooserChoose');
    assert.equal(await answer(), join(root, MARKUP));

    answer = await open('pickFolder');
    await row('bad\udcff name').click();
    await page.click('#chooserChoose');
    const chosen = await answer();
    // The name's raw byte comes back through the bridge: the folder is found.
    assert.deepEqual(
      await page.evaluate((p) => window.go.main.App.ListFolder(p, '').then((l) => [l.Folders, l.Files]), chosen),
      [[], []],
    );
    assert.equal(await page.evaluate((p) => window.go.main.App.FileExists(p), chosen), true);
  });

  test('file choosers list the files that match their filter', async () => {
    let answer = await open('pickDBFile');
    assert.deepEqual(await rowNames(), [MARKUP, 'Alpha', 'bad\udcff name', 'one.db']);
    await row('one.db').dblclick();
    assert.equal(await answer(), join(root, 'one.db'));

    answer = await open('pickConfigFile');
    assert.ok((await rowNames()).includes('OTHER.YAML'), 'the filter ignores letter case');
    await page.click('#chooserCancel');
    assert.equal(await answer(), '');

    // A typed file path selects the file in its folder, whatever the filter.
    answer = await open('pickConfigFile');
    await page.fill('#chooserPath', join(root, 'Alpha', 'deep.db'));
    await page.press('#chooserPath', 'Enter');
    await page.waitForFunction(() => document.getElementById('chooserPath').value.endsWith('/Alpha'));
    assert.deepEqual(await rowNames(), ['Beta', 'deep.db']);
    assert.equal(await page.getAttribute('#chooserList .chooser-row.on .chooser-name', 'title'), null);
    assert.equal(await page.textContent('#chooserList .chooser-row.on .chooser-name'), 'deep.db');
    await page.click('#chooserChoose');
    assert.equal(await answer(), join(root, 'Alpha', 'deep.db'));
  });

  test("the Config tab's Open file… uses the page chooser", async () => {
    await page.click('nav [data-tab="config"]');
    await page.click('#cfgLoad');
    await page.locator('#chooser').waitFor();
    await page.waitForFunction(() => document.querySelector('#chooserList .chooser-name') !== null);
    await row('OTHER.YAML').dblclick();
    await page.waitForFunction(() => document.getElementById('configEditor').value.includes('scan_root: /tmp'));
    assert.deepEqual(browser.errors, [], 'no script errors in the page');
  });
});
