// The desktop window, driven through WebKitGTK's WebDriver under a display
// (scripts/test runs this under xvfb-run): the real page in the real web view
// calls the real bridge. One window serves every case; the last one closes it
// during a scan.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { createServer as createHttpServer } from 'node:http';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { openWindow } from './driver.mjs';

const bin = process.env.DORVANE_BIN;
if (!bin) throw new Error('DORVANE_BIN is not set: run with DORVANE_BIN=/absolute/path/to/dorvane');
if (!process.env.DISPLAY) throw new Error('the window tests need a display: run them under xvfb-run');

const FOLDERS = 3;
const FILES_PER_FOLDER = 6000;

let dir, root, w;

before(async () => {
  dir = mkdtempSync(join(tmpdir(), 'dorvane-window-'));
  root = join(dir, 'root');
  // Enough small files that a scan with hashing lasts well beyond a few calls.
  for (let f = 0; f < FOLDERS; f++) {
    const folder = join(root, `F${f}`);
    mkdirSync(folder, { recursive: true });
    for (let i = 0; i < FILES_PER_FOLDER; i++) writeFileSync(join(folder, `${i}.mp4`), `${f}-${i}`.padEnd(64, 'x'));
  }
  // A name that is not valid UTF-8 must travel through the bridge both ways.
  mkdirSync(Buffer.concat([Buffer.from(root + '/'), Buffer.from('bad\xff', 'latin1')]));
  const cfg = join(dir, 'cfg.yaml');
  writeFileSync(cfg, `scan_root: ${root}\nvalid_extensions: ['.mp4']\nmin_file_size: 0\n`);
  // The driver starts the program itself; a wrapper tells us its process id.
  w = await openWindow({ bin, dir, args: ['--automation', '--config', cfg] });
  assert.equal(w.capabilities.browserName, 'Dorvane');
});

after(async () => {
  await w?.close();
  rmSync(dir, { recursive: true, force: true });
});

describe('the window', () => {
  test('shows the embedded page and nothing else', async () => {
    assert.equal(await w.wd('GET', `/session/${w.session}/url`), 'dorvane://app/');
    // The page keeps its local storage.
    assert.equal(await w.inPage(`localStorage.setItem('probe', '1'); done(localStorage.getItem('probe'));`), '1');
    // Navigation away from the page is refused; the page stays.
    await w.inPage(`location.href = 'https://example.com/'; setTimeout(() => done(), 300);`);
    assert.equal(await w.wd('GET', `/session/${w.session}/url`), 'dorvane://app/');
    // The page cannot reach the network: a server on this machine sees nothing.
    let requests = 0;
    const server = createHttpServer((req, res) => {
      requests++;
      res.setHeader('Access-Control-Allow-Origin', '*');
      res.end('reached');
    });
    await new Promise((r) => server.listen(0, '127.0.0.1', r));
    const url = `http://127.0.0.1:${server.address().port}/`;
    try {
      const fetched = await w.inPage(
        `fetch(${JSON.stringify(url)}).then(() => done('fetched'), () => done('blocked'));`,
      );
      assert.equal(fetched, 'blocked');
      await w.inPage(`const i = new Image(); i.onload = i.onerror = () => done(); i.src = ${JSON.stringify(url + 'i.png')};`);
      assert.equal(requests, 0);
    } finally {
      server.close();
    }
  });

  test('a bound call resolves with its result, a failing one rejects with the error text', async () => {
    const outcome = (call) =>
      w.inPage(`${call}.then((v) => done(['resolved', v]), (e) => done(['rejected', e]));`);
    assert.deepEqual(await outcome('window.go.main.App.GetVersion()'), ['resolved', '7.5.1']);
    const missing = join(dir, 'missing.yaml');
    const [how, text] = await outcome(`window.go.main.App.LoadConfigFile(${JSON.stringify(missing)})`);
    assert.equal(how, 'rejected');
    assert.equal(typeof text, 'string');
    assert.match(text, /missing\.yaml: No such file or directory/);
    // A record arrives as an object keyed by its field names, an empty list as a list.
    const [, listing] = await outcome(`window.go.main.App.ListFolder(${JSON.stringify(root)}, '')`);
    assert.deepEqual(listing.Folders.sort(), ['F0', 'F1', 'F2', 'bad\udcff']);
    assert.deepEqual(listing.Files, []);
    assert.deepEqual(
      await outcome(`window.go.main.App.FileExists(${JSON.stringify(root + '/')} + 'bad\\udcff')`),
      ['resolved', true],
    );
    assert.deepEqual(await outcome('window.go.main.App.HasDesktopPickers()'), ['resolved', true]);
  });

  test('events of a long call arrive while the page stays responsive', async () => {
    const seen = await w.inPage(
      `const App = window.go.main.App;
       let scanDone = false, first = null;
       const events = [];
       window.runtime.EventsOn('scan-progress', (...args) => {
         events.push(args);
         if (first) return;
         first = App.GetVersion().then((v) => ({ v, scanDone }));
       });
       App.StartScan(${JSON.stringify([join(root, 'F0')])}, false, true).then(async (r) => {
         scanDone = true;
         done({ message: r.Message, second: await first, count: events.length, firstEvent: events[0] });
       }, (e) => done({ error: String(e) }));`,
    );
    assert.match(seen.message, /^Scan complete\. Added: 6000 files/);
    assert.ok(seen.count >= 2, `events seen: ${seen.count}`);
    assert.equal(seen.firstEvent.length, 4, 'events keep their positional arguments');
    assert.deepEqual(seen.second, { v: '7.5.1', scanDone: false }, 'a second call answers while the scan runs');
  });

  test('closing the window during a scan, with a chooser open, ends the program with a consistent index', async () => {
    const p = w.pid();
    await w.inPage(
      `window.go.main.App.SelectFolder();
       let started = false;
       window.runtime.EventsOn('scan-progress', (phase) => {
         if (!started && phase === 'write') { started = true; done(); }
       });
       window.go.main.App.StartScan(${JSON.stringify([join(root, 'F1'), join(root, 'F2')])}, false, true);`,
    );
    await w.wd('DELETE', `/session/${w.session}/window`).catch(() => {});
    w.session = null;
    const t0 = Date.now();
    while (w.running(p) && Date.now() - t0 < 15000) await new Promise((r) => setTimeout(r, 50));
    assert.ok(!w.running(p), 'the program ended');

    const db = readdirSync(root).find((n) => n.endsWith('.db'));
    assert.ok(db, 'the index exists');
    const sql = (q) => execFileSync('sqlite3', [join(root, db), q], { encoding: 'utf8' }).trim();
    assert.equal(sql('PRAGMA integrity_check;'), 'ok');
    // Every row that was written describes a real file completely.
    const rows = sql("SELECT file_path || '|' || file_size FROM files;").split('\n').filter(Boolean);
    assert.ok(rows.length >= 6000, `rows: ${rows.length}`);
    for (const row of rows) {
      const [path, size] = row.split('|');
      assert.equal(statSync(path).size, Number(size), path);
    }
  });
});
