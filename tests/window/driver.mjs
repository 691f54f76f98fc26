// Drives the desktop window through WebKitGTK's WebDriver: starts the driver,
// opens a session whose browser is the program itself (through a wrapper
// that writes its process id), and runs scripts in the page.
import { chmodSync, existsSync, readFileSync, writeFileSync } from 'node:fs';
import { spawn } from 'node:child_process';
import { createServer } from 'node:net';
import { join } from 'node:path';

function freePort() {
  return new Promise((resolve) => {
    const s = createServer().listen(0, '127.0.0.1', () => {
      const { port } = s.address();
      s.close(() => resolve(port));
    });
  });
}

/**
 * Starts the driver and a window of `bin` with `args`. `dir` receives the
 * wrapper and its pid file; `env` is added to the driver's environment.
 */
export async function openWindow({ bin, dir, args, env: extra = {} }) {
  const pidFile = join(dir, 'pid');
  const wrapper = join(dir, 'dorvane-window');
  writeFileSync(wrapper, `#!/bin/sh\necho $$ > '${pidFile}'\nexec '${bin}' "$@"\n`);
  chmodSync(wrapper, 0o755);

  const port = await freePort();
  const base = `http://127.0.0.1:${port}`;
  const env = { ...process.env, ...extra };
  // Without a session bus GTK's settings live in memory (no dconf warnings).
  if (!env.DBUS_SESSION_BUS_ADDRESS) env.GSETTINGS_BACKEND = 'memory';
  const driver = spawn('WebKitWebDriver', [`--port=${port}`], { stdio: 'ignore', env });

  const w = {
    session: null,
    capabilities: null,
    async wd(method, path, body) {
      const res = await fetch(base + path, {
        method,
        headers: { 'Content-Type': 'application/json' },
        body: body === undefined ? undefined : JSON.stringify(body),
      });
      const json = await res.json();
      if (json.value && json.value.error) throw new Error(`${method} ${path}: ${json.value.error} ${json.value.message}`);
      return json.value;
    },
    /** Runs an async script in the page; it ends by calling done(value). */
    inPage(body, ...scriptArgs) {
      return w.wd('POST', `/session/${w.session}/execute/async`, {
        script: `const done = arguments[arguments.length - 1]; ${body}`,
        args: scriptArgs,
      });
    },
    /** Polls `expression` in the page until it is truthy; its last value. */
    async until(expression, what, ms = 30000) {
      const t0 = Date.now();
      for (;;) {
        const v = await w.inPage(`done(${expression});`);
        if (v) return v;
        if (Date.now() - t0 > ms) throw new Error(`timed out waiting for ${what}`);
        await new Promise((r) => setTimeout(r, 200));
      }
    },
    /** The program's process id, once the driver has started it. */
    pid: () => Number(readFileSync(pidFile, 'utf8')),
    running(p) {
      if (p === undefined && !existsSync(pidFile)) return false;
      try {
        process.kill(p ?? w.pid(), 0);
        return true;
      } catch {
        return false;
      }
    },
    async close() {
      if (w.session) await w.wd('DELETE', `/session/${w.session}`).catch(() => {});
      driver.kill();
      if (w.running()) process.kill(w.pid(), 'SIGKILL');
    },
  };

  for (let i = 0; ; i++) {
    try {
      await fetch(`${base}/status`);
      break;
    } catch (e) {
      if (i > 100) {
        driver.kill();
        throw e;
      }
      await new Promise((r) => setTimeout(r, 100));
    }
  }
  const s = await w.wd('POST', '/session', {
    capabilities: { alwaysMatch: { 'webkitgtk:browserOptions': { binary: wrapper, args } } },
  });
  w.session = s.sessionId;
  w.capabilities = s.capabilities;
  return w;
}
