// Size by folder over an index of 1,000,000 rows: how long the page takes to
// show a level of 5,000 entries (chart and table) after the backend's answer,
// beside the backend's own time for the same call. Medians over --runs.
//
//   scripts/build release
//   node bench/page/pareto.mjs [--runs 7] [--bin build/release/dorvane]
//
// The index is written straight into an SQLite file of the backend's schema
// (python3's sqlite3 module), not by scanning a million files.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import { parseArgs } from 'node:util';

const here = dirname(fileURLToPath(import.meta.url));
const repo = resolve(here, '../..');
const { values } = parseArgs({
  options: {
    runs: { type: 'string', default: '7' },
    bin: { type: 'string', default: join(repo, 'build/release/dorvane') },
  },
});
process.env.DORVANE_BIN = resolve(values.bin);
const { launchBrowser, startDorvane } = await import(join(repo, 'tests/e2e/harness.mjs'));

const FOLDERS = 5000;
const PER_FOLDER = 200;
const LEVEL = '/bench/archive/level';

const dir = mkdtempSync(join(tmpdir(), 'dorvane-bench-page-'));
const db = join(dir, 'Dorvane.db');
execFileSync('python3', ['-c', `
import sqlite3, sys
con = sqlite3.connect(sys.argv[1])
con.executescript("""
CREATE TABLE files (file_name TEXT NOT NULL, file_path TEXT PRIMARY KEY, file_size INTEGER NOT NULL,
  file_hash TEXT, file_created INTEGER, file_mtime INTEGER);
CREATE INDEX idx_size ON files(file_size);
CREATE INDEX idx_hash ON files(file_hash);
CREATE TABLE meta (key TEXT PRIMARY KEY, value TEXT);
""")
def rows():
    for d in range(${FOLDERS}):
        for f in range(${PER_FOLDER}):
            name = "clip%03d.mp4" % f
            yield (name, "${LEVEL}/folder%04d/%s" % (d, name), 1000 + d * 37 + f, "", 0, 0)
con.executemany("INSERT INTO files VALUES (?,?,?,?,?,?)", rows())
con.commit()
print(con.execute("SELECT COUNT(*) FROM files").fetchone()[0])
`, db], { stdio: ['ignore', 'inherit', 'inherit'] });

const cfg = join(dir, 'cfg.yaml');
writeFileSync(cfg, `scan_root: ${dir}\n`);
const app = await startDorvane(cfg);
const browser = await launchBrowser();
const { page } = browser;
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
try {
  await page.goto(app.url);
  await page.waitForFunction(() => document.getElementById('paretoDBPath').value !== '');
  await page.click('nav [data-tab="pareto"]');
  await page.waitForFunction(() => window.dorvaneTest.paretoState().data !== null);
  // Every answer's arrival time, taken as the page receives it.
  await page.evaluate(() => {
    const app = window.go.main.App;
    const call = app.GetDirSizePareto;
    app.GetDirSizePareto = (...args) => {
      const t0 = performance.now();
      return call(...args).then((r) => {
        const at = performance.now();
        window.benchAnswer = { sent: t0, at };
        // The first task after the answer runs once the page's own work on it is done.
        setTimeout(() => (window.benchAnswer.script = performance.now() - at), 0);
        return r;
      });
    };
  });
  const page5000 = [];
  const answer = [];
  const allRows = [];
  const script = [];
  for (let i = 0; i < Number(values.runs); i++) {
    // Leave the level, then come back to it through the path bar.
    await page.evaluate(() => document.querySelector('#paretoTable tr.drill td.name').click());
    await page.waitForFunction(() => window.dorvaneTest.paretoState().data.Entries.length === 200 || !window.dorvaneTest.paretoState().data.Entries.some((e) => !e.IsFile && e.Path));
    const t = await page.evaluate(async (level) => {
      document.querySelector(`#paretoBreadcrumb a[data-level="${level}"]`).click();
      const rows = () => document.querySelectorAll('#paretoTable tbody tr').length;
      const frame = () => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
      while (window.dorvaneTest.paretoState().data.ParentDir !== level) await new Promise((r) => setTimeout(r, 0));
      // The frame with chart and the first rows has been painted.
      await frame();
      const shown = performance.now();
      while (rows() !== 5000) await new Promise((r) => setTimeout(r, 0));
      await frame();
      const all = performance.now();
      return { script: window.benchAnswer.script, render: shown - window.benchAnswer.at, all: all - window.benchAnswer.at, answer: window.benchAnswer.at - window.benchAnswer.sent };
    }, LEVEL);
    allRows.push(t.all);
    script.push(t.script);
    page5000.push(t.render);
    answer.push(t.answer);
  }
  // The backend alone, over HTTP from here.
  const backend = [];
  const token = new URL(app.url).searchParams.get('token');
  for (let i = 0; i < Number(values.runs); i++) {
    const t0 = performance.now();
    const res = await fetch(`${app.origin}/api/GetDirSizePareto`, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json', Authorization: `Bearer ${token}` },
      body: JSON.stringify([db, LEVEL, false]),
    });
    const body = await res.json();
    backend.push(performance.now() - t0);
    if (body.result.Entries.length !== FOLDERS) throw new Error('unexpected answer');
  }
  console.log(`index rows ${FOLDERS * PER_FOLDER}, level entries ${FOLDERS}, runs ${values.runs}`);
  console.log(`page: chart and table after the answer  median ${median(page5000).toFixed(0)} ms  (all: ${page5000.map((x) => x.toFixed(0)).join(' ')})`);
  console.log(`page: script work on the answer (chart, first rows)  median ${median(script).toFixed(0)} ms`);
  console.log(`page: all 5,000 rows in the table           median ${median(allRows).toFixed(0)} ms`);
  console.log(`page: call to answer                     median ${median(answer).toFixed(0)} ms`);
  console.log(`backend: GetDirSizePareto over HTTP      median ${median(backend).toFixed(0)} ms`);
} finally {
  await browser.close();
  await app.stop();
  rmSync(dir, { recursive: true, force: true });
}
