// The colour-scheme switch and the Config tab against the real executable.
import { afterEach, beforeEach, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdir, readFile, rm, writeFile } from 'node:fs/promises';
import { join } from 'node:path';
import { openApp } from './harness.mjs';

let t;

beforeEach(async () => {
  t = undefined;
  t = await openApp();
  // A configuration file that did not exist is created, and the page says so once.
  await t.page.locator('#dialogLayer').waitFor();
  assert.equal(await t.page.textContent('#dialogTitle'), 'New configuration created');
  assert.equal(
    await t.page.textContent('#dialogText'),
    'A default configuration was created. Check the scan root and file types before the first scan.',
  );
  await t.page.keyboard.press('Enter');
  await t.page.click('nav [data-tab="config"]');
  await t.page.waitForFunction(() => document.getElementById('configEditor').value !== '');
});

afterEach(async () => {
  if (!t) return;
  assert.deepEqual(t.browser.errors, [], 'no script errors in the page');
  await t.close();
});

const editorText = () => t.page.inputValue('#configEditor');
const markerShown = () => t.page.isVisible('#cfgDirty');
const theme = () => t.page.getAttribute('html', 'data-theme');
const status = () =>
  t.page.evaluate(() => {
    const s = document.getElementById('cfgStatus');
    return s.hidden ? null : { kind: s.className, text: s.querySelector('.status-text').textContent };
  });

async function fileHas(path, pattern) {
  for (let i = 0; i < 50; i++) {
    if (pattern.test(await readFile(path, 'utf8').catch(() => ''))) return true;
    await new Promise((r) => setTimeout(r, 100));
  }
  return false;
}

/** Replaces the editor's text as typing would (the input event fires). */
async function setEditor(text) {
  await t.page.fill('#configEditor', text);
}

async function reloadPage() {
  await t.page.reload();
  await t.page.waitForFunction(() => document.getElementById('cfgPath')?.textContent !== '');
}

describe('colour scheme', () => {
  test('the switch changes the page, is stored in the file and survives a reload', async () => {
    const { page } = t;
    await page.click('[data-theme-set="dark"]');
    assert.equal(await theme(), 'dark');
    assert.equal(await page.getAttribute('[data-theme-set="dark"]', 'aria-pressed'), 'true');
    assert.equal(await page.getAttribute('[data-theme-set="light"]', 'aria-pressed'), 'false');
    assert.ok(await fileHas(t.cfgPath, /^ui_theme: dark$/m));
    // A clean editor is reloaded and shows the stored value.
    await page.waitForFunction(() => /^ui_theme: dark$/m.test(document.getElementById('configEditor').value));
    assert.equal(await page.evaluate(() => getComputedStyle(document.body).backgroundColor), 'rgb(18, 25, 29)');

    await reloadPage();
    await page.waitForFunction(() => document.documentElement.dataset.theme === 'dark');
    assert.ok(await page.locator('[data-theme-set="dark"]').evaluate((b) => b.classList.contains('on')));
    assert.ok(await page.isHidden('#dialogLayer'), 'no second "created" message');

    // With unsaved edits the editor is left alone and stays dirty.
    await page.click('nav [data-tab="config"]');
    await setEditor((await editorText()) + '# mine\n');
    await page.click('[data-theme-set="light"]');
    assert.ok(await fileHas(t.cfgPath, /^ui_theme: light$/m));
    await page.waitForTimeout(200);
    assert.match(await editorText(), /^ui_theme: dark$/m);
    assert.match(await editorText(), /# mine/);
    assert.ok(await markerShown());
  });

  test('Auto follows the system preference; Light and Dark ignore it', async () => {
    const { page } = t;
    await page.emulateMedia({ colorScheme: 'light' });
    await page.click('[data-theme-set="system"]');
    assert.equal(await theme(), 'light');
    await page.emulateMedia({ colorScheme: 'dark' });
    await page.waitForFunction(() => document.documentElement.dataset.theme === 'dark');
    assert.ok(await fileHas(t.cfgPath, /^ui_theme: system$/m));

    await page.click('[data-theme-set="light"]');
    assert.equal(await theme(), 'light');
    await page.emulateMedia({ colorScheme: 'light' });
    await page.emulateMedia({ colorScheme: 'dark' });
    await page.waitForTimeout(100);
    assert.equal(await theme(), 'light');
  });

  test('a scheme that cannot be stored is taken back', async () => {
    const { page } = t;
    // Make the current configuration file one whose folder then vanishes.
    const sub = join(t.dir, 'gone');
    await mkdir(sub);
    await t.app.answerPickers([join(sub, 'cfg.yaml')]);
    await page.click('#cfgSaveAs');
    await page.waitForFunction(() => /^Saved to /.test(document.querySelector('#cfgStatus .status-text')?.textContent ?? ''));
    await rm(sub, { recursive: true });

    await page.click('[data-theme-set="dark"]');
    await page.locator('#dialogLayer').waitFor();
    assert.equal(await page.textContent('#dialogTitle'), 'Colour scheme not saved');
    assert.notEqual(await page.textContent('#dialogText'), '');
    assert.equal(await theme(), 'light');
    assert.equal(await page.getAttribute('[data-theme-set="light"]', 'aria-pressed'), 'true');
  });
});

describe('Config tab', () => {
  test('the marker follows the difference to the saved text; Ctrl+S saves', async () => {
    const { page } = t;
    const original = await editorText();
    assert.equal(await page.textContent('#cfgPath'), t.cfgPath);
    assert.equal(await markerShown(), false);

    await page.click('#configEditor');
    await page.keyboard.press('Control+End');
    await page.keyboard.type('#x');
    assert.equal(await markerShown(), true);
    await page.keyboard.press('Backspace');
    await page.keyboard.press('Backspace');
    assert.equal(await editorText(), original);
    assert.equal(await markerShown(), false);

    await page.keyboard.type('# kept\n');
    await page.keyboard.press('Control+KeyS');
    await page.waitForFunction(() => !document.querySelector('#cfgStatus').hidden);
    assert.deepEqual(await status(), { kind: 'status status-ok', text: 'Saved and applied.' });
    assert.equal(await markerShown(), false);
    assert.equal(await readFile(t.cfgPath, 'utf8'), original + '# kept\n');

    // Ctrl+S outside the editor is not a save.
    await page.evaluate(() => document.getElementById('cfgStatus').setAttribute('hidden', ''));
    await page.focus('#cfgSaveAs');
    await page.keyboard.press('Control+KeyS');
    await page.waitForTimeout(200);
    assert.equal(await status(), null);

    // The meta key counts like Ctrl, the letter case does not matter, and a
    // clean editor is saved too.
    await page.focus('#configEditor');
    await page.keyboard.press('Meta+Shift+KeyS');
    await page.waitForFunction(() => !document.querySelector('#cfgStatus').hidden);
    assert.equal((await status()).text, 'Saved and applied.');
  });

  test('a saved change is applied to the page at once', async () => {
    const { page } = t;
    await setEditor((await editorText()).replace(/^ui_theme: light$/m, 'ui_theme: dark'));
    await page.click('#cfgSave');
    await page.waitForFunction(() => document.documentElement.dataset.theme === 'dark');
    assert.equal(await markerShown(), false);
  });

  test('invalid text is refused with the backend message and stays dirty', async () => {
    const { page } = t;
    const before = await readFile(t.cfgPath, 'utf8');
    const cases = [
      ['scan_root: [unclosed\n', /^invalid config, not saved: failed to parse YAML: /],
      ['ui_theme: Dark\n', /^invalid config, not saved: ui_theme, line 1: must be light, dark, system or auto$/],
    ];
    for (const [text, want] of cases) {
      await setEditor(text);
      await page.focus('#configEditor');
      await page.keyboard.press('Control+KeyS');
      await page.waitForFunction(() => document.getElementById('cfgStatus').classList.contains('status-error'));
      const s = await status();
      assert.match(s.text, want);
      assert.equal(await editorText(), text);
      assert.equal(await markerShown(), true);
      assert.equal(await readFile(t.cfgPath, 'utf8'), before);
      await page.evaluate(() => document.getElementById('cfgStatus').className = 'status');
    }
  });

  test('a file with a bad value keeps its other settings and says what fell back until it is fixed', async () => {
    const { page } = t;
    const other = join(t.dir, 'nas.yaml');
    const root = join(t.dir, 'archive');
    await mkdir(root);
    await writeFile(other, `scan_root: ${root}\nui_theme: auto\nmin_file_size: 1k\nhash_workers: 2\nhash_workers: 3\n`);
    assert.equal(await page.isVisible('#configNotice'), false);
    await t.app.answerPickers([other]);
    await page.click('#cfgLoad');
    await page.waitForFunction(() => !document.getElementById('configNotice').hidden);
    const lines = await page.$$eval('#configNotice li', (li) => li.map((e) => e.textContent));
    assert.deepEqual(lines, [
      'min_file_size, line 3: cannot read "1k" as a whole number; the default 1024 is in force',
      'hash_workers, lines 4 and 5: written more than once; keep one of them; the default 0 is in force',
    ]);
    assert.match(await page.textContent('#configNotice p'), /^The configuration file has 2 problems\./);
    // "auto" is the Auto of the switch; the scan root is the file's.
    assert.equal(await page.getAttribute('[data-theme-set="system"]', 'aria-pressed'), 'true');
    assert.equal(await page.inputValue('#scanRoot'), root + '/');
    // Seen from every tab.
    await page.click('nav [data-tab="search"]');
    assert.equal(await page.isVisible('#configNotice'), true);

    await page.click('nav [data-tab="config"]');
    await setEditor(`scan_root: ${root}\nui_theme: auto\nmin_file_size: 1024\nhash_workers: 3\n`);
    await page.click('#cfgSave');
    await page.waitForFunction(() => document.getElementById('configNotice').hidden);
  });

  test('Save as… writes the chosen file and makes it the current one', async () => {
    const { page } = t;
    const other = join(t.dir, 'other config.yaml');
    await page.click('#configEditor');
    await page.keyboard.press('Control+End');
    await page.keyboard.type('# copy\n');
    const text = await editorText();

    // A cancelled picker changes nothing.
    await t.app.answerPickers(['']);
    await page.click('#cfgSaveAs');
    await page.waitForTimeout(200);
    assert.equal(await status(), null);
    assert.equal(await markerShown(), true);

    await t.app.answerPickers([other]);
    await page.click('#cfgSaveAs');
    await page.waitForFunction(() => !document.querySelector('#cfgStatus').hidden);
    assert.deepEqual(await status(), { kind: 'status status-ok', text: `Saved to ${other} and applied.` });
    assert.equal(await readFile(other, 'utf8'), text);
    await page.waitForFunction((p) => document.getElementById('cfgPath').textContent === p, other);
    assert.equal(await markerShown(), false);

    // Later settings go to the new current file.
    await page.click('[data-theme-set="dark"]');
    assert.ok(await fileHas(other, /^ui_theme: dark$/m));
    assert.doesNotMatch(await readFile(t.cfgPath, 'utf8'), /ui_theme: dark/);
  });

  test('Open file… asks before discarding edits, then loads and applies the file', async () => {
    const { page } = t;
    const third = join(t.dir, 'third.yaml');
    const thirdText = `# opened\nscan_root: ${t.dir}/media/\nui_theme: dark\n`;
    await writeFile(third, thirdText);
    await setEditor('# unsaved edit\n');

    // Cancel keeps the edit and asks no picker.
    await page.click('#cfgLoad');
    await page.locator('#dialogLayer').waitFor();
    assert.equal(await page.textContent('#dialogTitle'), 'Discard unsaved changes?');
    assert.deepEqual(
      await page.$$eval('#dialogButtons button', (bs) => bs.map((b) => [b.textContent, b.className])),
      [['Cancel', ''], ['Discard', 'danger']],
    );
    await page.keyboard.press('Enter');
    assert.equal(await editorText(), '# unsaved edit\n');

    // A file that cannot be read leaves the editor as it was.
    await page.click('#cfgLoad');
    await t.app.answerPickers([join(t.dir, 'missing.yaml')]);
    await page.click('#dialogButtons button.danger');
    await page.waitForFunction(() => document.getElementById('cfgStatus').classList.contains('status-error'));
    assert.match((await status()).text, /^failed to read config file: /);
    assert.equal(await editorText(), '# unsaved edit\n');

    await t.app.answerPickers([third]);
    await page.click('#cfgLoad');
    await page.click('#dialogButtons button.danger');
    await page.waitForFunction(() => document.getElementById('cfgStatus').classList.contains('status-ok'));
    assert.equal((await status()).text, `Opened ${third}.`);
    assert.equal(await editorText(), thirdText);
    assert.equal(await markerShown(), false);
    await page.waitForFunction((p) => document.getElementById('cfgPath').textContent === p, third);
    await page.waitForFunction(() => document.documentElement.dataset.theme === 'dark');

    // Open default config: with a clean editor nothing is asked.
    await page.click('#cfgDefault');
    await page.waitForFunction(() => document.querySelector('#cfgStatus .status-text')?.textContent === 'Default configuration opened.');
    assert.ok(await page.isHidden('#dialogLayer'));
    assert.equal(await editorText(), await readFile(t.cfgPath, 'utf8'));
    await page.waitForFunction((p) => document.getElementById('cfgPath').textContent === p, t.cfgPath);
    await page.waitForFunction(() => document.documentElement.dataset.theme === 'light');
  });

  test('the discard question keeps Tab inside, Escape cancels and the focus returns', async () => {
    const { page } = t;
    await setEditor('# unsaved edit\n');
    await page.focus('#cfgDefault');
    await page.keyboard.press('Enter');
    await page.locator('#dialogLayer').waitFor();
    const focused = () => page.evaluate(() => document.activeElement.textContent);
    assert.equal(await focused(), 'Cancel');
    assert.equal(await page.evaluate(() => document.getElementById('app').inert), true);
    const walk = [
      ['Tab', 'Discard'],
      ['Tab', 'Cancel'],
      ['Shift+Tab', 'Discard'],
      ['Shift+Tab', 'Cancel'],
    ];
    for (const [key, want] of walk) {
      await page.keyboard.press(key);
      assert.equal(await focused(), want, `after ${key}`);
    }
    // The page behind cannot be reached with the mouse either.
    await page.mouse.click(5, 5);
    assert.equal(await focused(), 'Cancel');

    await page.keyboard.press('Escape');
    assert.ok(await page.isHidden('#dialogLayer'));
    assert.equal(await page.evaluate(() => document.activeElement.id), 'cfgDefault');
    assert.equal(await page.evaluate(() => document.getElementById('app').inert), false);
    assert.equal(await editorText(), '# unsaved edit\n');
    assert.equal(await markerShown(), true);
    assert.equal(await status(), null);
  });
});
