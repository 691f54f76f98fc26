// "Export…" of the result lists and the Stop of a long size view, against the
// real executable: a CSV and a JSON export of DB duplicates, saved through the
// (scripted) save chooser and downloaded by the browser where no desktop
// chooser exists, checked row by row against the groups; a Show of Size by
// folder on an index of two million rows stopped from its progress bar.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { readFile, rm, writeFile } from 'node:fs/promises';
import { join } from 'node:path';
import { launchBrowser, openApp, startDorvane, tempDir } from './harness.mjs';

let ctx;
let page;
let root;

const bytes = (size, seed) => {
  const b = Buffer.alloc(size);
  for (let i = 0; i < size; i++) b[i] = (i * 13 + seed * 5) & 0xff;
  return b;
};

function put(rel, content) {
  const p = join(root, rel);
  mkdirSync(join(p, '..'), { recursive: true });
  writeFileSync(p, content);
  return p;
}

// The groups the tab shows: each group's paths, in order.
async function shownGroups() {
  return page.$$eval('#dbDuplicatesList tbody tr', (rows) => {
    const groups = [];
    for (const r of rows) {
      if (r.classList.contains('grp')) groups.push([]);
      else groups[groups.length - 1].push(r.querySelector('td.dir').title);
    }
    return groups;
  });
}

/** The CSV's rows as objects by its header; quoted cells are unquoted. */
function parseCsv(text) {
  const lines = [];
  let row = [''];
  let quoted = false;
  for (let i = 0; i < text.length; i++) {
    const c = text[i];
    if (quoted) {
      if (c === '"' && text[i + 1] === '"') {
        row[row.length - 1] += '"';
        i++;
      } else if (c === '"') quoted = false;
      else row[row.length - 1] += c;
    } else if (c === '"') quoted = true;
    else if (c === ',') row.push('');
    else if (c === '\r' && text[i + 1] === '\n') {
      lines.push(row);
      row = [''];
      i++;
    } else row[row.length - 1] += c;
  }
  if (row.length > 1 || row[0] !== '') lines.push(row);
  const [head, ...rest] = lines;
  return { head, rows: rest.map((r) => Object.fromEntries(head.map((h, i) => [h, r[i]]))) };
}

/** Groups of paths from the CSV, in the file's order. */
function csvGroups(rows) {
  const by = new Map();
  for (const r of rows) {
    if (!by.has(r.group)) by.set(r.group, []);
    by.get(r.group).push(r.path);
  }
  return [...by.values()];
}

const sorted = (groups) => groups.map((g) => [...g].sort()).sort((a, b) => a[0].localeCompare(b[0]));

async function chooseFormat(label) {
  await page.locator('#dialogLayer').waitFor();
  assert.equal(await page.locator('#dialogTitle').textContent(), 'Export list');
  await page.locator('#dialogButtons button', { hasText: label }).click();
}

async function statusText(id) {
  return page.locator(`#${id} .status-text`).textContent();
}

before(async () => {
  ctx = await openApp({
    config: (d) =>
      `scan_root: ${join(d, 'tree')}\nvalid_extensions: [.jpg, .dat]\nmin_file_size: 1\n` +
      `hash_workers: 2\nverify_full_hash_before_delete: true\n`,
  });
  page = ctx.page;
  root = join(ctx.dir, 'tree');
  put('A/one.jpg', bytes(3000, 1));
  put('B/one copy.jpg', bytes(3000, 1));
  put('C/one, again "x".jpg', bytes(3000, 1));
  put('A/two.dat', bytes(1800, 2));
  put('D/two.dat', bytes(1800, 2));
  put('E/single.jpg', bytes(999, 3));
  const scan = await page.evaluate((r) => window.go.main.App.StartScan([r], false, true), root);
  assert.match(scan.Message, /^Scan/i);
});

after(async () => {
  await ctx?.close();
});

describe('Export… of DB duplicates', () => {
  test('before a search the export says there is nothing yet', async () => {
    await page.click('nav [data-tab="dbcompare"]');
    await page.click('#exportDBDupes');
    await chooseFormat('CSV');
    await page.waitForFunction(() => document.getElementById('dialogTitle')?.textContent === 'Export failed');
    assert.match(await page.locator('#dialogText').textContent(), /no duplicate groups to export yet/);
    await page.locator('#dialogButtons button').click();
  });

  test('CSV and JSON saved through the save chooser hold exactly the groups shown', async () => {
    await page.click('#startDBCompare');
    await page.waitForFunction(() => /Found/.test(document.querySelector('#dbCompareStatus .status-text')?.textContent ?? ''));
    const shown = await shownGroups();
    assert.deepEqual(shown.map((g) => g.length).sort(), [2, 3]);

    const csvPath = join(ctx.dir, 'out', 'groups.csv');
    mkdirSync(join(ctx.dir, 'out'), { recursive: true });
    await ctx.app.answerPickers([csvPath]);
    await page.click('#exportDBDupes');
    await chooseFormat('CSV');
    await page.waitForFunction(() => /^Exported to /.test(document.querySelector('#dbCompareStatus .status-text')?.textContent ?? ''));
    assert.equal(await statusText('dbCompareStatus'), `Exported to ${csvPath}`);
    const csv = parseCsv(readFileSync(csvPath, 'utf8'));
    assert.deepEqual(csv.head, ['group', 'hash', 'size', 'confirmed', 'path', 'name', 'created']);
    assert.deepEqual(sorted(csvGroups(csv.rows)), sorted(shown));
    // A name with a comma and quotes survives the quoting.
    assert.ok(csv.rows.some((r) => r.name === 'one, again "x".jpg'));
    for (const r of csv.rows) assert.equal(Number(r.size), r.path.endsWith('.dat') ? 1800 : 3000);

    const jsonPath = join(ctx.dir, 'out', 'groups.json');
    await ctx.app.answerPickers([jsonPath]);
    await page.click('#exportDBDupes');
    await chooseFormat('JSON');
    await page.waitForFunction(
      (p) => document.querySelector('#dbCompareStatus .status-text')?.textContent === `Exported to ${p}`,
      jsonPath,
    );
    const json = JSON.parse(readFileSync(jsonPath, 'utf8'));
    assert.deepEqual(sorted(json.map((g) => g.files.map((f) => f.path))), sorted(shown));
  });

  test('a cancelled save chooser writes nothing and says nothing', async () => {
    await page.evaluate(() => document.getElementById('dbCompareStatus').setAttribute('hidden', ''));
    await ctx.app.answerPickers(['']);
    await page.click('#exportDBDupes');
    await chooseFormat('CSV');
    // The call has come back once the chooser's queue is used up.
    await page.waitForTimeout(300);
    assert.equal(await page.locator('#dbCompareStatus').isHidden(), true);
    assert.equal(await page.locator('#dialogLayer').isHidden(), true);
  });

  test('a file deleted since the search is not exported', async () => {
    await rm(join(root, 'D', 'two.dat'));
    const csvPath = join(ctx.dir, 'out', 'after.csv');
    await ctx.app.answerPickers([csvPath]);
    await page.click('#exportDBDupes');
    await chooseFormat('CSV');
    await page.waitForFunction(
      (p) => document.querySelector('#dbCompareStatus .status-text')?.textContent === `Exported to ${p}`,
      csvPath,
    );
    const groups = csvGroups(parseCsv(readFileSync(csvPath, 'utf8')).rows);
    // The pair lost a copy: it is no group any more; the three copies remain.
    assert.deepEqual(groups.map((g) => g.length), [3]);
  });
});

describe('Export… in browser mode without a desktop', () => {
  test('the browser downloads the CSV of the search results', async () => {
    const dir = await tempDir();
    const cfg = join(dir, 'cfg.yaml');
    await writeFile(cfg, `scan_root: ${root}\nvalid_extensions: [.jpg, .dat]\nmin_file_size: 1\n`);
    const env = { ...process.env };
    delete env.DISPLAY;
    delete env.WAYLAND_DISPLAY;
    const app = await startDorvane(cfg, { scripted: false, env });
    const browser = await launchBrowser({ acceptDownloads: true });
    try {
      const p = browser.page;
      await p.goto(app.url);
      await p.waitForFunction(() => document.getElementById('cfgPath')?.textContent !== '');
      assert.equal(await p.evaluate(() => window.go.main.App.HasDesktopPickers()), false);
      await p.click('nav [data-tab="search"]');
      await p.fill('#searchQuery', 'one');
      await p.click('#startSearch');
      await p.waitForFunction(() => document.querySelectorAll('#searchResults tbody tr').length === 3);
      await p.click('#exportSearch');
      await p.locator('#dialogLayer').waitFor();
      const [download] = await Promise.all([
        p.waitForEvent('download'),
        p.locator('#dialogButtons button', { hasText: 'CSV' }).click(),
      ]);
      assert.equal(download.suggestedFilename(), 'dorvane-search.csv');
      const csv = parseCsv(await readFile(await download.path(), 'utf8'));
      assert.deepEqual(csv.head, ['path', 'name', 'size', 'created']);
      assert.deepEqual(
        csv.rows.map((r) => r.path).sort(),
        ['A/one.jpg', 'B/one copy.jpg', 'C/one, again "x".jpg'].map((r) => join(root, r)).sort(),
      );
      assert.match(await p.locator('#searchStatus .status-text').textContent(), /^Exported as dorvane-search\.csv/);
    } finally {
      await browser.close();
      await app.stop();
      await rm(dir, { recursive: true, force: true });
    }
  });
});

describe('Size by folder on a large index', () => {
  test('Show shows progress, Stop ends it and nothing misleading stays', async () => {
    // Two million rows in 97 folders at the top, written straight into an index
    // file with its secondary indexes, so that opening it builds nothing. The
    // top holds more than one folder: a lone one would be passed through to
    // and counted as a second level, and a Stop could fall between the two.
    const big = join(ctx.dir, 'big.db');
    const sql = `
      PRAGMA page_size=16384; PRAGMA journal_mode=WAL;
      CREATE TABLE files (file_name TEXT NOT NULL, file_path TEXT PRIMARY KEY, file_size INTEGER NOT NULL,
        file_hash TEXT, file_created INTEGER, file_mtime INTEGER, head_hash INTEGER);
      WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 1999999)
        INSERT INTO files (file_name, file_path, file_size)
        SELECT 'f' || i || '.jpg', '/d' || (i % 97) || '/sub/f' || i || '.jpg', 1000 + i FROM n;
      CREATE INDEX idx_size ON files(file_size); CREATE INDEX idx_hash ON files(file_hash);`;
    const made = spawnSync('sqlite3', [big], { input: sql, encoding: 'utf8' });
    assert.equal(made.status, 0, made.stderr);

    await page.click('nav [data-tab="pareto"]');
    // The count takes a fraction of a second on a fast machine: Stop is
    // pressed from within the page the moment the progress bar shows it.
    await page.evaluate(() => {
      const bar = document.getElementById('paretoProgress');
      const watch = new MutationObserver(() => {
        const stop = bar.querySelector('.progress-stop');
        if (bar.hidden || !stop || stop.hidden) return;
        watch.disconnect();
        window.shownLabel = bar.querySelector('.progress-label').textContent;
        stop.click();
      });
      watch.observe(bar, { attributes: true, subtree: true });
    });
    await ctx.app.answerPickers([big]);
    await page.click('#browseParetoDB');
    await page.waitForFunction(() => /^Stopped/.test(document.getElementById('paretoSummary')?.textContent ?? ''));
    assert.equal(
      await page.locator('#paretoSummary').textContent(),
      'Stopped: the sizes were not counted to the end, so none are shown',
    );
    assert.equal(await page.locator('#paretoProgress').isHidden(), true);
    assert.equal(await page.evaluate(() => window.dorvaneTest.paretoState().data), null);
    assert.equal(await page.locator('#paretoTable td.empty').textContent(), 'Stopped. Press Show to count this level again.');

    // Shown again, the level comes out whole.
    await page.click('#loadPareto');
    await page.waitForFunction(() => window.dorvaneTest.paretoState().data?.TotalFiles === 2000000, null, {
      timeout: 120000,
    });
    assert.equal(await page.locator('#paretoProgress').isHidden(), true);
  });
});
