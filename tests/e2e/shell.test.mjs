// The page shell's own rules, checked in the browser on the built page
// without a backend: job control, progress bar, status lines, dialogs,
// configuration sync and the delegated table buttons. The page is opened as a
// file, so every backend call rejects, which is also how the page must behave
// when opened without the program.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { rm } from 'node:fs/promises';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';
import { frontendDir, launchBrowser, tempDir } from './harness.mjs';

const { buildPage } = await import(pathToFileURL(join(frontendDir, 'build.mjs')).href);

let dir;
let pageUrl;
let harnessUrl;
let browser;

before(async () => {
  dir = await tempDir('dorvane-shell-');
  pageUrl = pathToFileURL(await buildPage({ outFile: join(dir, 'index.html') })).href;
  harnessUrl = pathToFileURL(
    await buildPage({
      entry: join(frontendDir, 'test/page-harness.ts'),
      outFile: join(dir, 'harness.html'),
      minify: false,
    }),
  ).href;
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  if (dir) await rm(dir, { recursive: true, force: true });
});

/** A fresh harness page; `fixture` is markup added to the Scan tab. */
async function harness(fixture = '') {
  const page = await browser.context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(e));
  await page.goto(harnessUrl);
  if (fixture) {
    await page.evaluate((html) => {
      // The fixture stands alone: the tabs' own controls would share its ids.
      for (const id of ['scan-tab', 'compare-tab', 'dbcompare-tab', 'search-tab']) {
        document.getElementById(id)?.replaceChildren();
      }
      document.getElementById('scan-tab').insertAdjacentHTML('beforeend', html);
    }, fixture);
  }
  return { page, errors };
}

describe('page without a backend', () => {
  test('opens on the Scan tab, switches tabs and reports what could not be loaded', async () => {
    const page = await browser.context.newPage();
    const errors = [];
    page.on('pageerror', (e) => errors.push(e));
    await page.goto(pageUrl);
    assert.equal(await page.title(), 'Dorvane');
    assert.equal(await page.locator('nav [data-tab].active').getAttribute('data-tab'), 'scan');
    assert.ok(await page.locator('#scan-tab').isVisible());

    await page.click('nav [data-tab="config"]');
    assert.ok(await page.locator('#config-tab').isVisible());
    assert.ok(await page.locator('#scan-tab').isHidden());
    assert.equal(await page.locator('nav [data-tab="config"]').getAttribute('aria-selected'), 'true');

    await page.click('nav [data-tab="help"]');
    assert.match(await page.locator('#helpContent').textContent(), /^Help could not be loaded: LoadHelp is not available/);

    // The scheme is switched at once and taken back when it cannot be stored.
    await page.click('[data-theme-set="dark"]');
    await page.locator('#dialogLayer').waitFor();
    assert.equal(await page.locator('#dialogTitle').textContent(), 'Colour scheme not saved');
    assert.match(await page.locator('#dialogText').textContent(), /SetTheme/);
    assert.equal(await page.getAttribute('html', 'data-theme'), 'light');
    assert.equal(await page.getAttribute('[data-theme-set="light"]', 'aria-pressed'), 'true');
    await page.keyboard.press('Escape');
    assert.ok(await page.locator('#dialogLayer').isHidden());
    assert.deepEqual(errors, []);
    await page.close();
  });
});

describe('window sizes', () => {
  test('the tab bar fits from 960 px on, without the brand below 1024 px; narrower windows tighten', async () => {
    const page = await browser.context.newPage();
    await page.goto(pageUrl);
    const bar = () =>
      page.evaluate(() => {
        const nav = document.querySelector('nav');
        const tab = getComputedStyle(document.querySelector('nav [data-tab="scan"]'));
        const section = getComputedStyle(document.getElementById('scan-tab'));
        return {
          overflows: nav.scrollWidth > nav.clientWidth,
          brand: getComputedStyle(document.querySelector('.brand')).display !== 'none',
          tab: [tab.paddingTop, tab.paddingRight, tab.paddingBottom, tab.fontSize].join(' '),
          section: [section.paddingTop, section.paddingLeft].join(' '),
        };
      });
    for (const width of [1200, 1000, 960]) {
      await page.setViewportSize({ width, height: 700 });
      const b = await bar();
      assert.equal(b.overflows, false, `tab bar overflows at ${width} px`);
      assert.equal(b.brand, width >= 1024, `brand at ${width} px`);
    }
    await page.setViewportSize({ width: 959, height: 700 });
    assert.deepEqual(await bar(), { overflows: false, brand: false, tab: '7px 9px 8px 13.5px', section: '12px 14px' });
    await page.close();
  });
});

describe('job control', () => {
  const fixture = `
    <button id="s1" data-start>Start</button>
    <button id="s2" data-start data-blocked="1">Blocked</button>
    <button id="stopScan" data-stop="scan">Stop scan</button>
    <button id="stopBenchmark" data-stop="benchmark">Stop benchmark</button>`;

  const state = (page) =>
    page.evaluate(() => ({
      s1: document.getElementById('s1').disabled,
      s2: document.getElementById('s2').disabled,
      stopScan: document.getElementById('stopScan').disabled,
      stopBenchmark: document.getElementById('stopBenchmark').disabled,
      running: [...document.querySelectorAll('nav .running')].map((t) => t.dataset.tab),
      job: window.dv.jobs.currentJob(),
    }));

  test('one job at a time: buttons, stop buttons and running marker follow it', async () => {
    const { page, errors } = await harness(fixture);
    await page.evaluate(() => window.dv.jobs.refreshButtons());
    assert.deepEqual(await state(page), {
      s1: false, s2: true, stopScan: true, stopBenchmark: true, running: [], job: null,
    });

    const started = await page.evaluate(() => {
      window.calls = [];
      window.finishScan = null;
      window.scanDone = window.dv.jobs.runJob('scan', () => {
        window.calls.push('scan');
        return new Promise((r) => (window.finishScan = () => r('scanned')));
      });
      // The job's function waits for the next turn of the event loop.
      return window.calls.length;
    });
    assert.equal(started, 0);
    await page.waitForFunction(() => window.calls.length === 1);
    assert.deepEqual(await state(page), {
      s1: true, s2: true, stopScan: false, stopBenchmark: true, running: ['scan'], job: 'scan',
    });

    // A second job is refused without running its function.
    const second = await page.evaluate(async () => {
      const r = await window.dv.jobs.runJob('compare', async () => window.calls.push('compare'));
      return { r: r ?? 'settled', calls: window.calls };
    });
    assert.deepEqual(second, { r: 'settled', calls: ['scan'] });

    assert.equal(await page.evaluate(() => (window.finishScan(), window.scanDone)), 'scanned');
    assert.deepEqual(await state(page), {
      s1: false, s2: true, stopScan: true, stopBenchmark: true, running: [], job: null,
    });

    await page.evaluate(() => window.dv.jobs.block('s2', false));
    assert.equal((await state(page)).s2, false);
    assert.deepEqual(errors, []);
    await page.close();
  });

  test('the measurement Stop also serves the auto-tune; a failing job still ends', async () => {
    const { page } = await harness(fixture);
    await page.evaluate(() => {
      window.dv.jobs.runJob('autotune', () => new Promise((_, reject) => (window.failTune = () => reject(new Error('x')))));
    });
    await page.waitForFunction(() => typeof window.failTune === 'function');
    const during = await state(page);
    assert.equal(during.stopBenchmark, false);
    assert.equal(during.stopScan, true);
    assert.deepEqual(during.running, ['info']);
    const outcome = await page.evaluate(async () => {
      const p = window.dv.jobs.runJob('benchmark', async () => 1);
      await p;
      window.failTune();
      await new Promise((r) => setTimeout(r, 0));
      return window.dv.jobs.currentJob();
    });
    assert.equal(outcome, null);
    assert.equal((await state(page)).stopBenchmark, true);
    await page.close();
  });

  test('a job without a tab marks the active tab and moves with it', async () => {
    const { page } = await harness(fixture);
    await page.evaluate(() => {
      window.dv.jobs.runJob('delete', () => new Promise((r) => (window.finishDelete = r)));
    });
    await page.waitForFunction(() => typeof window.finishDelete === 'function');
    assert.deepEqual((await state(page)).running, ['scan']);
    await page.click('nav [data-tab="search"]');
    assert.deepEqual((await state(page)).running, ['search']);
    await page.evaluate(() => window.finishDelete());
    await page.waitForFunction(() => window.dv.jobs.currentJob() === null);
    assert.deepEqual((await state(page)).running, []);
    await page.close();
  });
});

describe('progress bar', () => {
  test('counts, rate after the first second of a phase, remaining and elapsed time', async () => {
    const page = await browser.context.newPage();
    await page.clock.install({ time: new Date('2024-05-01T10:00:00Z') });
    await page.goto(harnessUrl);
    // Time moves only when the test says so.
    await page.clock.pauseAt(new Date('2024-05-01T10:00:10Z'));
    await page.evaluate(() => {
      document.getElementById('scan-tab').insertAdjacentHTML('beforeend', '<div id="tp" class="progress" hidden></div>');
      window.bar = window.dv.progress.Progress('tp');
    });
    const read = () =>
      page.evaluate(() => {
        const r = document.getElementById('tp');
        return {
          hidden: r.hidden,
          indeterminate: r.classList.contains('indeterminate'),
          label: r.querySelector('.progress-label').textContent,
          nums: r.querySelector('.progress-nums').textContent,
          width: r.querySelector('.progress-fill').style.width,
        };
      });
    const update = (...args) => page.evaluate((a) => window.bar.update(...a), args);

    await page.evaluate(() => window.bar.start(''));
    assert.deepEqual(await read(), { hidden: false, indeterminate: true, label: 'Working…', nums: '', width: '' });

    await page.evaluate(() => window.bar.start('Starting scan…'));
    await update('walk', 0, 0, '');
    assert.equal((await read()).nums, '0:00 elapsed');
    assert.equal((await read()).label, 'Starting scan…');
    await page.clock.runFor(65_000);
    await update('walk', 12, 0, 'Listing files…');
    assert.deepEqual(await read(), {
      hidden: false, indeterminate: true, label: 'Listing files…', nums: '12  ·  1:05 elapsed', width: '',
    });

    // New phase: no rate during its first second.
    await update('hash', 100, 5000, '');
    assert.deepEqual(await read(), {
      hidden: false, indeterminate: false, label: 'Listing files…', nums: '100 / 5,000', width: '2%',
    });
    await page.clock.runFor(1000);
    await update('hash', 200, 5000, '');
    assert.equal((await read()).nums, '200 / 5,000');
    await page.clock.runFor(1000);
    await update('hash', 700, 5000, 'Hashing…');
    assert.deepEqual(await read(), {
      hidden: false, indeterminate: false, label: 'Hashing…', nums: '700 / 5,000  ·  300/s  ·  0:14 left', width: '14%',
    });

    await update('write', 800, 5000, '');
    assert.equal((await read()).nums, '800 / 5,000');
    await update('write', 6000, 5000, '');
    assert.equal((await read()).width, '100%');

    await page.evaluate(() => window.bar.done());
    const end = await read();
    assert.equal(end.hidden, true);
    assert.equal(end.width, '0%');
    await page.close();
  });
});

describe('status lines', () => {
  test('kinds, plain text and the collapsible problem list', async () => {
    const { page } = await harness('<div id="st" class="status" hidden></div>');
    const read = () =>
      page.evaluate(() => {
        const s = document.getElementById('st');
        return {
          hidden: s.hidden,
          cls: s.className,
          text: s.querySelector('.status-text')?.textContent ?? null,
          summary: s.querySelector('summary')?.textContent ?? null,
          problems: [...s.querySelectorAll('.problem')].map((p) => p.textContent),
          markup: s.querySelectorAll('b').length,
        };
      });

    await page.evaluate(() => window.dv.status.setStatus('st', 'Done <b>now</b>\nsecond line', 'ok'));
    assert.deepEqual(await read(), {
      hidden: false, cls: 'status status-ok', text: 'Done <b>now</b>\nsecond line', summary: null, problems: [], markup: 0,
    });
    await page.evaluate(() => window.dv.status.setStatus('st', 'Scanned', 'warn', ['X:\\a: denied']));
    assert.deepEqual(await read(), {
      hidden: false, cls: 'status status-warn', text: 'Scanned', summary: '1 problem', problems: ['X:\\a: denied'], markup: 0,
    });
    await page.evaluate(() =>
      window.dv.status.setStatus('st', 'Many', 'error', Array.from({ length: 501 }, (_, i) => `p${i}`)),
    );
    const many = await read();
    assert.equal(many.summary, '501 problems');
    assert.equal(many.problems.length, 501);
    await page.evaluate(() => window.dv.status.setStatus('st', 'Stopped', undefined, null));
    assert.equal((await read()).cls, 'status');
    await page.evaluate(() => window.dv.status.clearStatus('st'));
    assert.deepEqual(await read(), { hidden: true, cls: 'status', text: null, summary: null, problems: [], markup: 0 });
    await page.close();
  });
});

describe('dialog', () => {
  test('details are capped at 500 rows; title and text stay plain text', async () => {
    const { page } = await harness();
    await page.evaluate(() => {
      window.answer = window.dv.dialog.message(
        'Some files were not deleted <i>x</i>',
        'Line one\nLine two',
        Array.from({ length: 501 }, (_, i) => `<b>file ${i}</b>`),
      );
    });
    const view = await page.evaluate(() => ({
      title: document.getElementById('dialogTitle').textContent,
      text: document.getElementById('dialogText').textContent,
      rows: [...document.querySelectorAll('#dialogDetails .problem')].map((r) => r.textContent),
      markup: document.querySelectorAll('#dialog b, #dialog i').length,
      buttons: [...document.querySelectorAll('#dialogButtons button')].map((b) => b.textContent),
      focused: document.activeElement.textContent,
      inert: document.getElementById('app').inert,
    }));
    assert.equal(view.title, 'Some files were not deleted <i>x</i>');
    assert.equal(view.text, 'Line one\nLine two');
    assert.equal(view.rows.length, 501);
    assert.equal(view.rows[499], '<b>file 499</b>');
    assert.equal(view.rows[500], '… 1 more');
    assert.equal(view.markup, 0);
    assert.deepEqual(view.buttons, ['OK']);
    assert.equal(view.focused, 'OK');
    assert.equal(view.inert, true);
    await page.keyboard.press('Enter');
    assert.equal(await page.evaluate(() => window.answer), true);
    assert.equal(await page.evaluate(() => document.getElementById('app').inert), false);
    await page.close();
  });

  test('focus rule, Escape value and a dialog that replaces another', async () => {
    const { page } = await harness('<button id="opener">Open</button>');
    const cases = [
      { buttons: [{ label: 'A', value: 1 }, { label: 'B', value: 2, kind: 'primary' }, { label: 'C', value: 3, focus: true }], focus: 'C', escape: null },
      { buttons: [{ label: 'A', value: 1 }, { label: 'B', value: 2, kind: 'primary' }, { label: 'C', value: 3 }], focus: 'B', escape: null },
      { buttons: [{ label: 'A', value: 1 }, { label: 'C', value: 3, kind: 'danger' }], focus: 'C', escape: null },
      { buttons: [{ label: 'A', value: 1 }], cancelValue: false, focus: 'A', escape: false },
      { buttons: [{ label: 'A', value: 1 }], cancelValue: 0, focus: 'A', escape: 0 },
    ];
    for (const c of cases) {
      await page.focus('#opener');
      await page.evaluate((o) => void (window.answer = window.dv.dialog.dialog({ title: 'T', ...o })), {
        buttons: c.buttons,
        ...('cancelValue' in c ? { cancelValue: c.cancelValue } : {}),
      });
      assert.equal(await page.evaluate(() => document.activeElement.textContent), c.focus);
      await page.keyboard.press('Escape');
      assert.equal(await page.evaluate(() => window.answer), c.escape);
      assert.equal(await page.evaluate(() => document.activeElement.id), 'opener');
    }

    // confirmDanger: Cancel has the focus, so Enter cancels.
    await page.focus('#opener');
    await page.evaluate(() => void (window.answer = window.dv.dialog.confirmDanger('Delete?', 'Sure?', 'Delete 3 files')));
    assert.deepEqual(
      await page.evaluate(() => [...document.querySelectorAll('#dialogButtons button')].map((b) => [b.textContent, b.className])),
      [['Cancel', ''], ['Delete 3 files', 'danger']],
    );
    await page.keyboard.press('Enter');
    assert.equal(await page.evaluate(() => window.answer), false);

    // A second dialog takes over the box; the first caller never hears back
    // and the focus returns to where it was before the first one.
    await page.focus('#opener');
    await page.evaluate(() => {
      window.first = 'pending';
      window.dv.dialog.message('First', '').then((v) => (window.first = v));
      window.second = window.dv.dialog.confirmDanger('Second', '', 'Go');
    });
    assert.equal(await page.textContent('#dialogTitle'), 'Second');
    await page.click('#dialogButtons button.danger');
    assert.equal(await page.evaluate(() => window.second), true);
    assert.equal(await page.evaluate(() => window.first), 'pending');
    assert.equal(await page.evaluate(() => document.activeElement.id), 'opener');

    // The browser's alert box is replaced by the page's dialog.
    await page.evaluate(() => window.alert('plain <b>text</b>'));
    assert.equal(await page.textContent('#dialogText'), 'plain <b>text</b>');
    assert.equal(await page.textContent('#dialogTitle'), '');
    await page.keyboard.press('Escape');
    await page.close();
  });
});

describe('configuration into the page', () => {
  const fixture = `
    <input id="scanRoot"><input type="checkbox" id="hashScanCheck">
    <input type="checkbox" class="verify-box" id="v1"><input type="checkbox" class="verify-box" id="v2">
    <input id="dbPath"><input id="dbDupePath"><input id="searchDBPath"><input id="paretoDBPath">`;

  test('fields, verify boxes, database path and theme follow the configuration', async () => {
    const { page } = await harness(fixture);
    const cases = [
      {
        cfg: { ScanRoot: 'D:\\media\\', RootDBName: 'Dorvane.db', HashScan: true, UITheme: 'dark' },
        want: { root: 'D:\\media\\', hash: true, verify: [true, true], db: 'D:\\media\\Dorvane.db', theme: 'dark' },
      },
      {
        cfg: { ScanRoot: '/srv/nas/', RootDBName: 'x.db', VerifyFullHashBeforeDelete: false, UITheme: 'light' },
        want: { root: '/srv/nas/', hash: false, verify: [false, false], db: '/srv/nas/x.db', theme: 'light' },
      },
      {
        // A POSIX root is joined with a slash; a backslash there is part of a name.
        cfg: { ScanRoot: '/home/u', RootDBName: 'Dorvane.db' },
        want: { root: '/home/u', hash: false, verify: [true, true], db: '/home/u/Dorvane.db', theme: 'light' },
      },
      {
        cfg: { ScanRoot: '/srv/odd\\', RootDBName: 'Dorvane.db' },
        want: { root: '/srv/odd\\', hash: false, verify: [true, true], db: '/srv/odd\\/Dorvane.db', theme: 'light' },
      },
      {
        cfg: { ScanRoot: 'E:', RootDBName: 'Dorvane.db', VerifyFullHashBeforeDelete: null, UITheme: 'bogus' },
        want: { root: 'E:', hash: false, verify: [true, true], db: 'E:\\Dorvane.db', theme: 'light' },
      },
      {
        cfg: { RootDBName: 'Dorvane.db', VerifyFullHashBeforeDelete: true },
        want: { root: '', hash: false, verify: [true, true], db: '\\Dorvane.db', theme: 'light' },
      },
    ];
    await page.evaluate(() => {
      window.folderReloads = 0;
      window.dv.hooks.hooks.refreshFolders = () => window.folderReloads++;
    });
    for (const [i, c] of cases.entries()) {
      // A path chosen by hand is replaced by the configured one.
      await page.fill('#dbPath', 'C:\\other.db');
      await page.evaluate((cfg) => window.dv.configSync.applyConfigToUI(cfg), c.cfg);
      const got = await page.evaluate(() => ({
        root: document.getElementById('scanRoot').value,
        hash: document.getElementById('hashScanCheck').checked,
        verify: [...document.querySelectorAll('.verify-box')].map((b) => b.checked),
        db: ['dbPath', 'dbDupePath', 'searchDBPath', 'paretoDBPath'].map((id) => document.getElementById(id).value),
        theme: document.documentElement.dataset.theme,
      }));
      assert.deepEqual(got, { ...c.want, db: Array(4).fill(c.want.db) }, JSON.stringify(c.cfg));
      assert.equal(await page.evaluate(() => window.folderReloads), i + 1);
    }
    await page.close();
  });

  test('theme listeners run after every change of the applied scheme', async () => {
    const { page } = await harness();
    const seen = await page.evaluate(() => {
      const seen = [];
      window.dv.theme.themeListeners.push(() => seen.push(document.documentElement.dataset.theme));
      window.dv.theme.applyTheme('dark');
      window.dv.theme.applyTheme('light');
      return seen;
    });
    assert.deepEqual(seen, ['dark', 'light']);
    await page.close();
  });
});

describe('table buttons', () => {
  test('Open and Show in folder call the backend without reaching the row', async () => {
    const { page } = await harness();
    const evil = 'C:\\x\\"quote" <b>&amp;.mp4';
    await page.evaluate((path) => {
      window.calls = [];
      window.go = {
        main: {
          App: {
            OpenFile: async (p) => void window.calls.push(['OpenFile', p]),
            ShowInFolder: async (p) => (window.calls.push(['ShowInFolder', p]), 'explorer failed'),
          },
        },
      };
      const { openBtn, revealBtn } = window.dv.format;
      document.getElementById('scan-tab').insertAdjacentHTML(
        'beforeend',
        `<table><tr id="row"><td class="chk"><input type="checkbox" id="c1"></td>
           <td class="chk"><input type="checkbox" id="c2" disabled></td>
           <td>${openBtn(path, 'a.mp4')}</td><td>${revealBtn(path)}</td></tr></table>`,
      );
      document.getElementById('row').addEventListener('click', () => window.calls.push(['row']));
    }, evil);

    await page.click('[data-open]');
    await page.click('[data-reveal]');
    await page.locator('#dialogLayer').waitFor();
    assert.deepEqual(await page.evaluate(() => window.calls), [['OpenFile', evil], ['ShowInFolder', evil]]);
    assert.equal(await page.textContent('#dialogTitle'), 'Could not open the folder');
    assert.equal(await page.textContent('#dialogText'), 'explorer failed');
    await page.keyboard.press('Escape');

    // The whole cell toggles its box, unless the box is disabled.
    await page.click('td.chk:has(#c1)', { position: { x: 3, y: 3 } });
    await page.click('td.chk:has(#c2)', { position: { x: 3, y: 3 }, force: true });
    assert.deepEqual(
      await page.evaluate(() => [document.getElementById('c1').checked, document.getElementById('c2').checked]),
      [true, false],
    );
    await page.close();
  });
  test('an Open that no program took says so plainly, as does a file that is gone', async () => {
    const { page } = await harness();
    await page.evaluate(() => {
      window.exists = true;
      window.go = {
        main: {
          App: {
            // The backend answers the path when a program took the file, empty when none did.
            OpenFile: async () => '',
            FileExists: async () => window.exists,
          },
        },
      };
      const { openBtn } = window.dv.format;
      document.getElementById('scan-tab').insertAdjacentHTML('beforeend', openBtn('/srv/a.mp4', 'a.mp4'));
    });
    const opened = async () => {
      await page.click('[data-open]');
      await page.locator('#dialogLayer').waitFor();
      const shown = [await page.textContent('#dialogTitle'), await page.textContent('#dialogText')];
      await page.keyboard.press('Escape');
      await page.locator('#dialogLayer').waitFor({ state: 'hidden' });
      return shown;
    };
    assert.deepEqual(await opened(), ['Could not open the file', 'No program on this computer opened it. The file is at /srv/a.mp4']);
    await page.evaluate(() => (window.exists = false));
    assert.deepEqual(await opened(), ['Could not open the file', 'The file is no longer there: /srv/a.mp4']);
    await page.close();
  });
});
