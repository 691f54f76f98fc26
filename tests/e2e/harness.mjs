// Shared set-up of the browser tests: Debian's chromium driven by
// playwright-core (installed in frontend/node_modules), and the real
// executable in browser mode with scripted pickers and a temporary
// configuration file.
import { spawn } from 'node:child_process';
import { mkdtemp, rm, writeFile } from 'node:fs/promises';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

export const frontendDir = resolve(dirname(fileURLToPath(import.meta.url)), '../../frontend');
const { chromium } = createRequire(join(frontendDir, 'package.json'))('playwright-core');

const CHROMIUM_ARGS = [
  '--no-sandbox',
  '--disable-gpu',
  '--disable-quic',
  '--no-first-run',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
];

export async function tempDir(prefix = 'dorvane-e2e-') {
  return mkdtemp(join(tmpdir(), prefix));
}

/** A headless browser with a fresh profile; `close()` removes the profile. */
export async function launchBrowser(options = {}) {
  const profile = await tempDir('dorvane-profile-');
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: process.env.CHROMIUM_PATH || '/usr/bin/chromium',
    headless: true,
    args: CHROMIUM_ARGS,
    viewport: { width: 1200, height: 800 },
    ...options,
  });
  const page = context.pages()[0] ?? (await context.newPage());
  const errors = [];
  page.on('pageerror', (e) => errors.push(e));
  return {
    context,
    page,
    errors,
    async close() {
      await context.close();
      await rm(profile, { recursive: true, force: true });
    },
  };
}

/** Path of the executable under test; the run fails loudly without it. */
export function dorvaneBin() {
  const bin = process.env.DORVANE_BIN;
  if (!bin) {
    throw new Error(
      'DORVANE_BIN is not set: run the browser tests with DORVANE_BIN=/absolute/path/to/dorvane (scripts/test does this)',
    );
  }
  return bin;
}

/**
 * Starts `dorvane --serve` on a free port with the given configuration file
 * (which need not exist yet) and waits for its address line. Pickers answer
 * from the test's queue unless `scripted` is false.
 */
export async function startDorvane(cfgPath, { scripted = true, env = process.env } = {}) {
  const bin = dorvaneBin();
  const args = ['--serve', '--port', '0', '--no-open', '--config', cfgPath];
  if (scripted) args.push('--scripted-dialogs');
  const child = spawn(bin, args, { stdio: ['ignore', 'pipe', 'pipe'], env });
  let stderr = '';
  child.stderr.on('data', (d) => (stderr += d));
  const url = await new Promise((resolvePromise, reject) => {
    let out = '';
    const timer = setTimeout(() => {
      child.kill('SIGKILL');
      reject(new Error(`dorvane printed no address within 15 s; stderr: ${stderr}`));
    }, 15000);
    child.stdout.on('data', (d) => {
      out += d;
      const m = out.match(/^Dorvane is running at (http:\/\/127\.0\.0\.1:\d+\/\?token=\S+)\r?\n/);
      if (m) {
        clearTimeout(timer);
        resolvePromise(m[1]);
      }
    });
    child.on('error', (e) => {
      clearTimeout(timer);
      reject(e);
    });
    child.on('exit', (code) => {
      clearTimeout(timer);
      reject(new Error(`dorvane exited with ${code} before it was ready; stderr: ${stderr}`));
    });
  });
  const u = new URL(url);
  const token = u.searchParams.get('token');
  return {
    url,
    origin: u.origin,
    /** Queues answers for the next folder and file pickers. */
    async answerPickers(answers) {
      const res = await fetch(`${u.origin}/api/test/dialog-answers`, {
        method: 'POST',
        headers: { 'Content-Type': 'application/json', Authorization: `Bearer ${token}` },
        body: JSON.stringify(answers),
      });
      if (!res.ok) throw new Error(`dialog-answers: HTTP ${res.status} ${await res.text()}`);
    },
    async stop() {
      if (child.exitCode !== null || child.signalCode !== null) return;
      const exited = new Promise((r) => child.once('exit', r));
      child.kill('SIGTERM');
      const timer = setTimeout(() => child.kill('SIGKILL'), 5000);
      await exited;
      clearTimeout(timer);
    },
  };
}

/**
 * One backend with its own temporary folder, one browser on its page.
 * `ready` resolves once the Config tab holds the configuration text.
 */
export async function openApp({ browserOptions, config } = {}) {
  const dir = await tempDir();
  const cfgPath = join(dir, 'cfg.yaml');
  // A given configuration (YAML text, or a function of the temporary folder)
  // is written first, so the page opens without the "new configuration" note.
  if (config !== undefined) await writeFile(cfgPath, typeof config === 'function' ? config(dir) : config);
  const app = await startDorvane(cfgPath);
  const browser = await launchBrowser(browserOptions);
  const { page } = browser;
  await page.goto(app.url);
  await page.waitForFunction(() => document.getElementById('cfgPath')?.textContent !== '');
  return {
    dir,
    cfgPath,
    app,
    page,
    browser,
    async close() {
      await browser.close();
      await app.stop();
      await rm(dir, { recursive: true, force: true });
    },
  };
}
