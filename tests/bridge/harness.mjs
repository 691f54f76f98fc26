// Starts the real executable in browser mode on a free port with a fresh
// configuration file and talks to it as the page's runtime does.
import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import http from 'node:http';

const BIN = process.env.DORVANE_BIN;
// A program that runs the executable: "wine" for the Windows build.
const RUNNER = process.env.DORVANE_RUNNER;
// The Windows build sees this machine's folders on Wine's drive Z:.
export const windowsBuild = RUNNER === 'wine';
export const nativePath = (p) => (windowsBuild ? 'Z:' + p.replaceAll('/', '\\') : p);

// bin: another copy of the executable (to test files looked up beside it).
export async function startDorvane({ configText, scripted = true, extraArgs = [], bin = BIN } = {}) {
  if (!bin) throw new Error('DORVANE_BIN must name the built dorvane executable');
  const dir = mkdtempSync(join(tmpdir(), 'dorvane-bridge-'));
  const configPath = join(dir, 'dorvane.yaml');
  if (configText !== undefined) {
    const { writeFileSync } = await import('node:fs');
    writeFileSync(configPath, configText);
  }
  const args = [
    '--serve', '--port', '0', '--no-open', '--config', nativePath(configPath),
    ...(scripted ? ['--scripted-dialogs'] : []),
    ...extraArgs,
  ];
  const child = RUNNER
    ? spawn(RUNNER, [bin, ...args], { stdio: ['ignore', 'pipe', 'pipe'] })
    : spawn(bin, args, { stdio: ['ignore', 'pipe', 'pipe'] });
  let stderr = '';
  child.stderr.on('data', (d) => (stderr += d));
  const url = await new Promise((resolve, reject) => {
    let out = '';
    // Wine starts its services with the first program: slower.
    const timer = setTimeout(() => reject(new Error('no URL line; stderr: ' + stderr)), RUNNER ? 60000 : 10000);
    child.stdout.on('data', (d) => {
      out += d;
      const m = out.match(/^Dorvane is running at (http:\/\/127\.0\.0\.1:(\d+)\/\?token=([0-9a-f]+))\r?\n/);
      if (m) {
        clearTimeout(timer);
        resolve(m[1]);
      }
    });
    child.on('exit', (code) => reject(new Error(`exited with ${code}; stderr: ${stderr}`)));
  });
  const parsed = new URL(url);
  const server = {
    dir,
    configPath,
    url,
    port: Number(parsed.port),
    token: parsed.searchParams.get('token'),
    child,
    stderr: () => stderr,
  };
  server.request = (method, path, { body, headers = {}, auth = true } = {}) =>
    rawRequest(server, method, path, body, headers, auth);
  server.call = async (name, ...args) => {
    const res = await server.request('POST', '/api/' + name, {
      body: JSON.stringify(args),
      headers: { 'Content-Type': 'application/json' },
    });
    return { status: res.status, ...JSON.parse(res.body) };
  };
  server.stop = async () => {
    if (child.exitCode === null) {
      const exited = new Promise((r) => child.on('exit', (code, signal) => r({ code, signal })));
      child.kill('SIGTERM');
      server.exit = await exited;
    }
    rmSync(dir, { recursive: true, force: true });
    return server.exit;
  };
  return server;
}

function rawRequest(server, method, path, body, headers, auth) {
  return new Promise((resolve, reject) => {
    const h = { Host: `127.0.0.1:${server.port}`, ...headers };
    if (auth) h.Authorization = 'Bearer ' + server.token;
    if (body !== undefined) h['Content-Length'] = Buffer.byteLength(body);
    const req = http.request(
      { host: '127.0.0.1', port: server.port, method, path, headers: h },
      (res) => {
        let data = '';
        res.setEncoding('utf8');
        res.on('data', (d) => (data += d));
        res.on('end', () => resolve({ status: res.statusCode, headers: res.headers, body: data }));
      },
    );
    req.on('error', reject);
    if (body !== undefined) req.write(body);
    req.end();
  });
}

// Opens the event stream and collects events until stopped.
export function openEvents(server) {
  const events = [];
  let waiters = [];
  let buffer = '';
  const ready = new Promise((resolve, reject) => {
    const req = http.request(
      {
        host: '127.0.0.1',
        port: server.port,
        path: '/api/events',
        headers: { Host: `127.0.0.1:${server.port}`, Authorization: 'Bearer ' + server.token },
      },
      (res) => {
        res.setEncoding('utf8');
        res.on('data', (chunk) => {
          buffer += chunk;
          let end;
          while ((end = buffer.indexOf('\n\n')) >= 0) {
            const frame = buffer.slice(0, end);
            buffer = buffer.slice(end + 2);
            const name = frame.match(/^event: (.*)$/m);
            const data = frame.match(/^data: (.*)$/m);
            if (name && data) {
              events.push({ name: name[1], args: JSON.parse(data[1]) });
              waiters = waiters.filter((w) => !w());
            }
          }
        });
        resolve({ req, res });
      },
    );
    req.on('error', reject);
    req.end();
  });
  return {
    events,
    ready,
    // Resolves with the first event that satisfies pred.
    waitFor(pred, timeoutMs = 10000) {
      return new Promise((resolve, reject) => {
        let timer;
        const check = () => {
          const hit = events.find(pred);
          if (hit) {
            clearTimeout(timer);
            resolve(hit);
          }
          return Boolean(hit);
        };
        if (check()) return;
        waiters.push(check);
        timer = setTimeout(() => reject(new Error('event not seen; got ' + JSON.stringify(events))), timeoutMs);
      });
    },
    async close() {
      const { req } = await ready;
      req.destroy();
    },
  };
}
