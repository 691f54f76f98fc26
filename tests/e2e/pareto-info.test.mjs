// Size by folder, Info and About against the real executable and a scanned
// tree: drilling by bar, row and path bar, the rest bar, the Info figures
// after a scan, a comparison and a duplicate search, a measurement, an
// auto-tune stopped and one completed, and the QR code read back by zbarimg.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { mkdir, open, rm, writeFile } from 'node:fs/promises';
import { join } from 'node:path';
import { promisify } from 'node:util';
import { launchBrowser, startDorvane, tempDir } from './harness.mjs';

const run = promisify(execFile);
const MB = 1048576;
const CHUNK = 8 * MB;

let dir, tree, archive, incoming, app, browser, page, dbPath;

const folderName = (i) => `folder${String(i).padStart(2, '0')}`;

/**
 * Archive/ holds 31 folders of falling size; folder00 also a subfolder, two
 * files of its own and 60 sparse files of 8 MB (room for a measurement
 * without the disk space). folder01/a.mp4 and folder02/b.mp4 are equal.
 */
async function makeTree() {
  for (let i = 0; i < 31; i++) {
    const d = join(archive, folderName(i));
    await mkdir(d, { recursive: true });
    await writeFile(join(d, `clip${i}.mp4`), Buffer.alloc(20000 - i * 100, i));
  }
  await mkdir(join(archive, 'folder00', 'deeper'), { recursive: true });
  await writeFile(join(archive, 'folder00', 'deeper', 'x.mp4'), Buffer.alloc(700, 5));
  await writeFile(join(archive, 'folder00', 'cover.jpg'), Buffer.alloc(900, 6));
  for (let i = 0; i < 60; i++) {
    const f = await open(join(archive, 'folder00', `big${i}.mp4`), 'w');
    await f.truncate(CHUNK + i); // sizes differ: no duplicates among them
    await f.close();
  }
  await writeFile(join(archive, 'folder01', 'a.mp4'), Buffer.alloc(4321, 42));
  await writeFile(join(archive, 'folder02', 'b.mp4'), Buffer.alloc(4321, 42));
  await mkdir(incoming, { recursive: true });
  await writeFile(join(incoming, 'again.mp4'), Buffer.alloc(4321, 42));
  await writeFile(join(incoming, 'new.mp4'), Buffer.alloc(1234, 1));
}

before(async () => {
  dir = await tempDir();
  tree = join(dir, 'tree');
  archive = join(tree, 'Archive');
  incoming = join(dir, 'incoming');
  await makeTree();
  const cfg = join(dir, 'cfg.yaml');
  await writeFile(
    cfg,
    `scan_root: ${tree}\nmin_file_size: 0\nvalid_extensions: [".mp4", ".jpg"]\nhash_chunk_size: ${CHUNK}\nhash_workers: 0\n`,
  );
  dbPath = join(tree, 'Dorvane.db');
  app = await startDorvane(cfg);
  browser = await launchBrowser();
  page = browser.page;
  await page.goto(app.url);
  await page.waitForFunction(() => document.getElementById('paretoDBPath').value !== '');
  const scan = await page.evaluate((root) => window.go.main.App.StartScan([root], false, false), tree);
  assert.match(scan.Message, /^Scan complete/);
});

after(async () => {
  await browser?.close();
  await app?.stop();
  if (dir) await rm(dir, { recursive: true, force: true });
});

const view = () =>
  page.evaluate(() => {
    const s = window.dorvaneTest.paretoState();
    return {
      current: s.current,
      parent: s.data?.ParentDir ?? null,
      entries: (s.data?.Entries ?? []).map((e) => e.Name),
      bars: s.bars.map((b) => ({ name: b.name, path: b.path, hit: b.hit })),
      crumbs: Array.from(document.querySelectorAll('#paretoBreadcrumb a, #paretoBreadcrumb strong')).map((e) =>
        e.tagName === 'A' ? `${e.textContent}→${e.dataset.level}` : `[${e.textContent}]`,
      ),
      summary: document.getElementById('paretoSummary').textContent,
      rows: document.querySelectorAll('#paretoTable tbody tr').length,
    };
  });

async function shows(parent) {
  await page.waitForFunction((p) => window.dorvaneTest.paretoState().data?.ParentDir === p, parent);
  return view();
}

describe('Size by folder', () => {
  test('the lone top folder opens directly, with a path bar of POSIX levels', async () => {
    await page.click('nav [data-tab="pareto"]');
    const v = await shows(archive);
    assert.equal(v.entries.length, 31);
    assert.equal(v.rows, 31);
    assert.match(v.summary, new RegExp(`^\\d+ files, .+ in ${archive}$`));
    // "/" and every folder on the way are levels the backend answers.
    const parts = archive.split('/').filter(Boolean);
    assert.deepEqual(v.crumbs, [
      '/→',
      ...parts.slice(0, -1).map((p, i) => `${p}→/${parts.slice(0, i + 1).join('/')}`),
      '[Archive]',
    ]);
  });

  test('31 entries give 29 bars and "other (2)"; only folder bars open anything', async () => {
    const v = await view();
    assert.equal(v.bars.length, 30);
    assert.deepEqual(v.bars.slice(0, 29).map((b) => b.name), v.entries.slice(0, 29));
    assert.equal(v.bars[29].name, 'other (2)');
    assert.equal(v.bars[29].path, '');

    const box = await page.locator('#paretoChart').boundingBox();
    const at = (b) => [box.x + b.hit.x + b.hit.w / 2, box.y + b.hit.y + b.hit.h - 3];
    await page.mouse.move(...at(v.bars[29]));
    assert.match(await page.textContent('#paretoTooltip'), /^other \(2\): .+, 2 files \(\d+\.\d%\)$/);
    assert.equal(await page.evaluate(() => document.getElementById('paretoChart').style.cursor), '');
    await page.mouse.click(...at(v.bars[29]));
    assert.equal((await view()).parent, archive, 'the rest bar opens nothing');

    // The largest folder is folder00 (the sparse files); a click on its bar descends.
    assert.equal(v.bars[0].name, 'folder00');
    await page.mouse.move(...at(v.bars[0]));
    assert.equal(await page.evaluate(() => document.getElementById('paretoChart').style.cursor), 'pointer');
    assert.equal(await page.isVisible('#paretoTooltip'), true);
    await page.mouse.click(...at(v.bars[0]));
    const inner = await shows(join(archive, 'folder00'));
    assert.deepEqual(inner.entries.sort(), ['(root)', 'deeper']);
    await page.mouse.move(box.x + 2, box.y + 2);
    assert.equal(await page.isVisible('#paretoTooltip'), false);
  });

  test('single files, a row click and the path bar drill and climb', async () => {
    await page.check('#showParetoFiles');
    await page.waitForFunction(() => window.dorvaneTest.paretoState().data.Entries.some((e) => e.IsFile));
    const withFiles = await view();
    assert.equal(withFiles.entries.length, 1 + 1 + 60 + 1); // deeper, cover.jpg, big*, clip0
    assert.ok(withFiles.entries.includes('(file) cover.jpg'));

    await page.click('#paretoTable tr.drill td.name >> text=deeper');
    const deeper = await shows(join(archive, 'folder00', 'deeper'));
    assert.deepEqual(deeper.entries, ['(file) x.mp4']);
    assert.equal(deeper.crumbs.at(-1), '[deeper]');

    await page.uncheck('#showParetoFiles');
    await page.click('#paretoBreadcrumb a >> text=folder00');
    assert.deepEqual((await shows(join(archive, 'folder00'))).entries.sort(), ['(root)', 'deeper']);
    await page.click('#paretoBreadcrumb a >> text=Archive');
    assert.equal((await shows(archive)).current, archive);

    // "/" is the top again, which passes through to the lone folder.
    await page.click('#paretoTable tr.drill td.name >> text=folder03');
    await shows(join(archive, 'folder03'));
    await page.click('#paretoBreadcrumb a[data-level=""]');
    const top = await shows(archive);
    assert.equal(top.entries.length, 31);
    assert.equal(top.current, archive);
  });

  test('a level that cannot be read keeps chart and table and says why', async () => {
    await page.evaluate(() => (document.getElementById('paretoDBPath').value = '/nonexistent/dir/x.db'));
    await page.click('#loadPareto');
    await page.waitForFunction(() => document.getElementById('paretoSummary').textContent.startsWith('Error: '));
    assert.equal((await view()).rows, 31);
    await page.evaluate((db) => (document.getElementById('paretoDBPath').value = db), dbPath);
  });
});

const text = (id) => page.textContent(`#${id}`);
const status = () =>
  page.evaluate(() => {
    const s = document.getElementById('benchmarkStatus');
    return { kind: s.className, text: s.querySelector('.status-text')?.textContent ?? '' };
  });
const jobDone = () => page.waitForFunction(() => !document.getElementById('startBenchmark').disabled);

describe('Info', () => {
  test('figures and file types after the scan, a comparison with a selection and a duplicate search', async () => {
    await page.click('nav [data-tab="info"]');
    await page.waitForFunction(() => document.getElementById('dbCount').textContent === '95');
    const types = await page.$$eval('#extTable tr', (trs) => trs.map((tr) => Array.from(tr.children, (c) => c.textContent)));
    assert.deepEqual(types[0], ['Type', 'Files', 'Size']);
    assert.deepEqual(types.slice(1).map((r) => r.slice(0, 2)), [['.mp4', '94'], ['.jpg', '1']]);
    // Exact sums: a small type is not rounded away to "0 B".
    assert.equal(types[2][2], '900 B');
    // The theme's "Auto" follows the system's setting, whichever system that is.
    assert.equal(await page.getAttribute('[data-theme-set="system"]', 'title'), 'Follow the system setting');
    assert.equal(await text('compareFacts'), '–');
    assert.equal(await text('dupeFacts'), '–');

    const pairs = await page.evaluate(
      ([db, folder]) => window.go.main.App.StartCompare(db, folder, true).then((r) => r.Duplicates.map((d) => d.Index)),
      [dbPath, incoming],
    );
    assert.equal(pairs.length, 2); // again.mp4 matches a.mp4 and b.mp4
    await page.evaluate((sel) => {
      window.dorvaneTest.hooks.compareSelection = () => sel;
    }, [pairs[0]]);
    const groups = await page.evaluate((db) => window.go.main.App.StartDBCompare(db).then((r) => r.Groups.length), dbPath);
    assert.equal(groups, 1);
    await page.click('nav [data-tab="info"]');
    await page.waitForFunction(() => document.getElementById('selectedFacts').textContent !== '–');
    assert.equal(await text('compareFacts'), '2 files already in database, 8.44 KB');
    assert.equal(await text('selectedFacts'), '1 file, 4.22 KB');
    assert.equal(await text('dupeFacts'), '1 group, 2 files, 8.44 KB');
    assert.match(await text('scanSpeed'), /^\d+\.\d files\/s, \d+\.\d\d GB\/s$/);
    assert.match(await text('compareSpeed'), /^\d+\.\d files\/s/);
  });

  test('a speed measurement fills the facts and can become the reference', async () => {
    // The job starts at once: Stop is enabled before the first answer.
    const stopEnabled = await page.evaluate(() => {
      document.getElementById('startBenchmark').click();
      return !document.getElementById('stopBenchmark').disabled && document.getElementById('autoTuneWorkers').disabled;
    });
    assert.equal(stopEnabled, true);
    await jobDone();
    const s = await status();
    assert.equal(s.kind, 'status status-ok');
    assert.match(s.text, /^Benchmark complete: 95 files enumerated, \d+ MB read, \d+ MB hashed$/);
    const facts = await page.$$eval('#benchFacts dt', (dts) => dts.map((d) => d.textContent));
    assert.deepEqual(facts, ['Listing files', 'Reading', 'Hashing', 'Hash workers']);
    await page.waitForFunction(() => /\(95 files\)$/.test(document.querySelector('#benchFacts dd').textContent));
    assert.match(await page.textContent('#benchFacts dd:nth-of-type(4)'), /^automatic \(\d+ CPU threads\)$/);

    await page.click('#setScanReference');
    await page.waitForFunction(() => document.getElementById('benchmarkStatus').textContent.startsWith('Reference set: '));
    assert.equal((await status()).kind, 'status status-ok');
    await page.waitForFunction(() => document.querySelector('#benchFacts dd').textContent.includes('(1.00x ref.)'));
  });

  test('an auto-tune stopped from the page, then one that finishes and draws its chart', async () => {
    // The whole tune takes a tenth of a second on a fast machine, so Stop is
    // pressed from within the page the moment the first round is announced.
    // A Stop that still arrives after the last round finds nothing to stop:
    // then the tune is run again, a few times at most.
    let outcome;
    for (let attempt = 0; attempt < 5; attempt++) {
      await page.evaluate(() => {
        const line = document.getElementById('benchmarkStatus');
        const watch = new MutationObserver(() => {
          if (!line.textContent.startsWith('Round ')) return;
          watch.disconnect();
          const stop = document.getElementById('stopBenchmark');
          window.stopWasEnabled = !stop.disabled;
          stop.click();
        });
        watch.observe(line, { childList: true, subtree: true, characterData: true });
      });
      await page.click('#autoTuneWorkers');
      await jobDone();
      assert.equal(await page.evaluate(() => window.stopWasEnabled), true, 'the measurement Stop serves the auto-tune');
      outcome = await status();
      if (outcome.kind !== 'status status-ok') break;
    }
    assert.deepEqual(outcome, { kind: 'status status-warn', text: 'Auto-tune stopped' });

    await page.click('#autoTuneWorkers');
    await jobDone();
    const s = await status();
    assert.equal(s.kind, 'status status-ok');
    assert.match(s.text, /^Auto-tune complete: .* Best worker count: (\d+)/);
    const best = Number(/Best worker count: (\d+)/.exec(s.text)[1]);
    assert.equal(await page.isVisible('#workerChartContainer'), true);
    const bars = await page.evaluate(() => window.dorvaneTest.infoState().workerBars.map((b) => [b.Workers, b.best]));
    assert.ok(bars.length >= 1 && bars.some(([, isBest]) => isBest), JSON.stringify(bars));
    await page.waitForFunction((n) => document.querySelector('#benchFacts dd:nth-of-type(4)').textContent === String(n), best);

    // Hovering a bar names its speed against the best; the chart may lie below the fold.
    await page.locator('#workerChart').scrollIntoViewIfNeeded();
    const box = await page.locator('#workerChart').boundingBox();
    const first = await page.evaluate(() => window.dorvaneTest.infoState().workerBars[0].rect);
    await page.mouse.move(box.x + first.x + first.w / 2, box.y + first.y + first.h - 2);
    assert.match(await page.textContent('#workerTooltip'), /^(1 worker|\d+ workers): \d+\.\d MB\/s \(\d+% of best\)$/);
  });
});

test('the About tab’s QR code reads back as the project address', async () => {
  await page.click('nav [data-tab="about"]');
  const shot = join(dir, 'qr.png');
  await page.locator('#aboutQR').screenshot({ path: shot });
  const { stdout } = await run('zbarimg', ['--quiet', '--raw', shot]);
  assert.equal(stdout.trim(), 'https://dorvane.org');
  assert.equal(await page.getAttribute('.about-link', 'href'), 'https://dorvane.org');
  assert.deepEqual(browser.errors, [], 'no script errors in the page');
});
