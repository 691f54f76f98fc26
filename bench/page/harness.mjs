// Shared set-up of the page benchmarks: the real page in headless Chromium
// against the real executable (browser mode, scripted pickers), plus timing
// helpers that measure inside the page. A scenario file beside this one
// builds its tree, drives the page and prints medians.
//
//   DORVANE_BIN=$PWD/build/release/dorvane node bench/page/compare.mjs [--runs N]

import { mkdir, rm, writeFile } from 'node:fs/promises';
import { join } from 'node:path';
import { openApp } from '../../tests/e2e/harness.mjs';

export { openApp };

/** Command-line `--runs N` (default `dflt`). */
export function runsArg(dflt) {
  const i = process.argv.indexOf('--runs');
  const n = i >= 0 ? Number(process.argv[i + 1]) : dflt;
  return Number.isFinite(n) && n > 0 ? n : dflt;
}

export function median(xs) {
  const s = [...xs].sort((a, b) => a - b);
  const m = s.length >> 1;
  return s.length % 2 ? s[m] : (s[m - 1] + s[m]) / 2;
}

/** Writes many small files with bounded concurrency. `files` is a list of [path, content]. */
export async function writeFiles(files, concurrency = 64) {
  const dirs = new Set(files.map(([p]) => p.slice(0, p.lastIndexOf('/'))));
  for (const d of dirs) await mkdir(d, { recursive: true });
  let next = 0;
  const worker = async () => {
    while (next < files.length) {
      const [p, c] = files[next++];
      await writeFile(p, c);
    }
  };
  await Promise.all(Array.from({ length: concurrency }, worker));
}

/**
 * Installs the page-side probes once: `window.__bench.arrive(method)` wraps a
 * bound method so the moment its result reaches the page is recorded, and
 * `window.__bench.painted()` resolves after the next frame has been drawn.
 */
export async function installProbes(page) {
  await page.evaluate(() => {
    const App = window.go.main.App;
    window.__bench = {
      arrived: {},
      wrap(method) {
        const orig = App[method];
        App[method] = (...args) =>
          orig(...args).then((r) => {
            window.__bench.arrived[method] = performance.now();
            return r;
          });
      },
      // After the frame that shows the current document.
      painted: () => new Promise((res) => requestAnimationFrame(() => setTimeout(() => res(performance.now()), 0))),
    };
  });
}

/**
 * Times one synchronous page action: the script's own time (`sync`) and the
 * time until the next frame is on screen (`shown`), both in ms.
 */
export async function timeAction(page, fnSource) {
  return page.evaluate(async (src) => {
    const fn = new Function(src);
    await window.__bench.painted();
    const t0 = performance.now();
    fn();
    const t1 = performance.now();
    const t2 = await window.__bench.painted();
    return { sync: t1 - t0, shown: t2 - t0 };
  }, fnSource);
}

export async function cleanup(dir) {
  await rm(dir, { recursive: true, force: true });
}

export function table(rows) {
  const cols = Math.max(...rows.map((r) => r.length));
  const w = Array.from({ length: cols }, (_, i) => Math.max(...rows.map((r) => String(r[i] ?? '').length)));
  for (const r of rows) {
    console.log(w.map((n, i) => (i === 0 ? String(r[0]).padEnd(n) : String(r[i] ?? '').padStart(n))).join('  '));
  }
}

export { join };
