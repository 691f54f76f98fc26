// Requests meant to crash, exhaust or starve the bridge: each must be refused
// or absorbed while ordinary calls keep being answered. Loads are kept small
// enough for a 2-core CI machine; every wait has its own bound.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import net from 'node:net';
import { readFileSync } from 'node:fs';
import { startDorvane, openEvents } from './harness.mjs';

let s;
before(async () => {
  s = await startDorvane();
});
after(async () => {
  const exit = await s.stop();
  assert.equal(exit.code, 0, 'SIGTERM ends browser mode cleanly; stderr: ' + s.stderr());
});

const rssMiB = () =>
  Number(readFileSync(`/proc/${s.child.pid}/status`, 'utf8').match(/VmRSS:\s+(\d+)/)[1]) / 1024;

function withDeadline(promise, ms, what) {
  let timer;
  return Promise.race([
    promise,
    new Promise((_, reject) => (timer = setTimeout(() => reject(new Error(what + ': no answer within ' + ms + ' ms')), ms))),
  ]).finally(() => clearTimeout(timer));
}

// A call that must be answered promptly even while the bridge is under load.
async function promptCall(ms = 3000) {
  const res = await withDeadline(s.call('GetConfigPath'), ms, 'GetConfigPath');
  assert.equal(res.result, s.configPath);
}

// Sends head (and optionally more bytes) on a raw socket; resolves with the
// first complete answer's status line and body, or what arrived until close.
function rawExchange(head, { body, timeoutMs = 3000 } = {}) {
  return withDeadline(
    new Promise((resolve, reject) => {
      const sock = net.connect(s.port, '127.0.0.1', () => {
        sock.write(head);
        if (body) sock.write(body);
      });
      let data = '';
      sock.setEncoding('utf8');
      const finish = () => {
        sock.destroy();
        const split = data.indexOf('\r\n\r\n');
        resolve({ status: Number(data.slice(9, 12)), head: data.slice(0, split), body: data.slice(split + 4) });
      };
      sock.on('data', (d) => {
        data += d;
        const m = data.match(/Content-Length: (\d+)\r\n[\s\S]*?\r\n\r\n/i);
        if (m && data.length >= data.indexOf('\r\n\r\n') + 4 + Number(m[1])) finish();
      });
      sock.on('error', reject);
      sock.on('close', finish);
    }),
    timeoutMs,
    'raw exchange',
  );
}

const post = (path, length, extra = '') =>
  `POST ${path} HTTP/1.1\r\nHost: 127.0.0.1:${s.port}\r\nContent-Type: application/json\r\n` +
  `Content-Length: ${length}\r\n${extra}\r\n`;

test('deeply nested bodies are refused with a clear 400, whatever method they go to', async () => {
  const deep = '['.repeat(100000) + '"\\udc80"' + ']'.repeat(100000);
  for (const method of ['SetTheme', 'DeleteDBDupeFiles', 'NoSuchMethod']) {
    const res = await withDeadline(
      s.request('POST', '/api/' + method, { body: deep, headers: { 'Content-Type': 'application/json' } }),
      5000,
      method,
    );
    if (method === 'NoSuchMethod') {
      assert.equal(res.status, 404);
      continue;
    }
    assert.equal(res.status, 400, method);
    assert.deepEqual(JSON.parse(res.body), { error: 'invalid JSON: nested deeper than 100 levels' });
  }
  await promptCall();
});

test('numbers out of range are a 400 with a readable text, and no exception text reaches a header', async () => {
  const cases = [
    ['SetTheme', '[[1e400],""]'],
    ['SetTheme', '[1e400]'],
    ['SetTheme', '[' + '9'.repeat(400) + ']'],
    ['SetTheme', '[-' + '9'.repeat(400) + ']'],
    ['DeleteDBDupeFiles', '[[1, 2, 1e999], ""]'],
  ];
  for (const [method, body] of cases) {
    const res = await s.request('POST', '/api/' + method, { body, headers: { 'Content-Type': 'application/json' } });
    assert.equal(res.status, 400, body.slice(0, 20));
    assert.deepEqual(JSON.parse(res.body), { error: 'invalid JSON: a number is out of range' });
    for (const [name, value] of Object.entries(res.headers)) {
      assert.doesNotMatch(name + ': ' + value, /exception|json\./i, 'header ' + name);
    }
  }
});

test('a request without the token is refused on its head, before any of its body is read', async () => {
  // Only the head is sent; the answer must not wait for the 63 MB it declares.
  const cases = [
    { name: 'no token', extra: '', status: 403 },
    { name: 'wrong token', extra: 'Authorization: Bearer ' + 'f'.repeat(64) + '\r\n', status: 403 },
    { name: 'too long, with the token', extra: `Authorization: Bearer ${s.token}\r\n`, status: 413, length: 100 * 1024 * 1024 },
    { name: 'bad length', extra: `Authorization: Bearer ${s.token}\r\n`, status: 400, length: '12x' },
  ];
  for (const c of cases) {
    const res = await rawExchange(post('/api/GetConfigPath', c.length ?? 63 * 1024 * 1024, c.extra));
    assert.equal(res.status, c.status, c.name);
    assert.ok(JSON.parse(res.body).error, c.name);
  }
});

test('parallel unauthorised uploads cost the program no memory', async () => {
  const size = 16 * 1024 * 1024;
  const chunk = Buffer.alloc(1 << 20, 'x');
  const start = rssMiB();
  let peak = start;
  const sampler = setInterval(() => (peak = Math.max(peak, rssMiB())), 10);
  const upload = () =>
    new Promise((resolve) => {
      const sock = net.connect(s.port, '127.0.0.1', async () => {
        sock.write(post('/api/GetConfigPath', size));
        for (let i = 0; i < size / chunk.length && !sock.destroyed; i++) {
          if (!sock.write(chunk)) await new Promise((r) => sock.once('drain', r).once('close', r));
        }
      });
      let data = '';
      sock.on('data', (d) => (data += d));
      sock.on('error', () => {});
      sock.on('close', () => resolve(data));
    });
  const answers = await withDeadline(Promise.all(Array.from({ length: 8 }, upload)), 8000, 'uploads');
  clearInterval(sampler);
  for (const a of answers) assert.match(a, /^HTTP\/1\.1 403 /);
  assert.ok(peak - start < 32, `memory grew by ${Math.round(peak - start)} MiB`);
  await promptCall();
});

test('slow and silent connections neither block calls nor stay open', async () => {
  // 300 clients that trickle a never-ending head, one byte a second.
  const closedBy = [];
  const started = Date.now();
  const socks = await Promise.all(
    Array.from(
      { length: 300 },
      () =>
        new Promise((resolve, reject) => {
          const sock = net.connect(s.port, '127.0.0.1', () => {
            sock.write(`POST /api/GetConfigPath HTTP/1.1\r\nHost: 127.0.0.1:${s.port}\r\nX-Slow: `);
            resolve(sock);
          });
          sock.on('error', reject);
          sock.on('close', () => closedBy.push(Date.now() - started));
        }),
    ),
  );
  const trickle = setInterval(() => socks.forEach((sk) => !sk.destroyed && sk.write('a')), 1000);
  const silent = net.connect(s.port, '127.0.0.1');
  silent.on('close', () => closedBy.push(Date.now() - started));
  try {
    await new Promise((r) => setTimeout(r, 300));
    await promptCall();
    // The head deadline (5 s) closes all of them, the silent one too.
    await withDeadline(
      new Promise((resolve) => {
        const check = setInterval(() => closedBy.length === 301 && (clearInterval(check), resolve()), 100);
      }),
      9000,
      'closing the slow connections',
    );
    assert.ok(Math.max(...closedBy) < 8000);
  } finally {
    clearInterval(trickle);
    socks.forEach((sk) => sk.destroy());
    silent.destroy();
  }
});

test('open event streams do not take the threads calls need', async () => {
  const streams = Array.from({ length: 70 }, () => openEvents(s));
  try {
    await withDeadline(Promise.all(streams.map((e) => e.ready)), 5000, 'opening 70 event streams');
    await promptCall();
    const res = await s.request('POST', '/api/test/emit', {
      body: JSON.stringify(['scan-progress', 'hash', 1, 2, '']),
      headers: { 'Content-Type': 'application/json' },
    });
    assert.equal(res.status, 200);
    await Promise.all(streams.map((e) => e.waitFor((ev) => ev.name === 'scan-progress', 5000)));
  } finally {
    await Promise.all(streams.map((e) => e.close()));
  }
});

test('a client that never reads its events is disconnected before it can hold much memory', async () => {
  const stream = net.connect(s.port, '127.0.0.1');
  let received = 0;
  let ended = false;
  const closed = new Promise((resolve) => stream.on('close', () => ((ended = true), resolve())));
  stream.on('error', () => {});
  await new Promise((r) => stream.once('connect', r));
  stream.write(`GET /api/events HTTP/1.1\r\nHost: 127.0.0.1:${s.port}\r\nAuthorization: Bearer ${s.token}\r\n\r\n`);
  stream.pause();
  const payload = 'x'.repeat(512 * 1024);
  // 8 MiB in all, far beyond what the stream may hold back for its client.
  const events = 16;
  for (let i = 0; i < events && !ended; i++) {
    const res = await s.request('POST', '/api/test/emit', {
      body: JSON.stringify(['log', i, payload]),
      headers: { 'Content-Type': 'application/json' },
    });
    assert.equal(res.status, 200);
  }
  stream.on('data', (d) => (received += d.length));
  stream.resume();
  await withDeadline(closed, 5000, 'disconnecting the stalled stream');
  assert.ok(received < 4 * 1024 * 1024, `received ${received} bytes`);
  await promptCall();
});

test('a delete request of 200,000 unknown indexes gets a bounded answer', async () => {
  const indexes = Array.from({ length: 200000 }, (_, i) => 1000000 + i);
  const res = await s.request('POST', '/api/DeleteDBDupeFiles', {
    body: JSON.stringify([indexes, '']),
    headers: { 'Content-Type': 'application/json' },
  });
  assert.equal(res.status, 200);
  assert.ok(res.body.length < 64 * 1024, `answer of ${res.body.length} bytes`);
  const r = JSON.parse(res.body).result;
  assert.equal(r.Problems.length, 101);
  assert.equal(r.Problems[0], 'index 1000000 not found');
  assert.equal(r.Problems[100], '199900 more indexes not found');
  assert.match(r.Summary, /^Deleted 0 files/);
});

test('control characters of a file name reach the error log escaped', async () => {
  // A NUL makes the path unusable, so ShowInFolder logs its failure.
  const name = '/srv/\u001b]0;owned\u0007\u001b[2Jred\r\nfake entry\u0000\u0085.mp4';
  await s.call('ShowInFolder', name);
  const deadline = Date.now() + 3000;
  while (!s.stderr().includes('ShowInFolder failed') && Date.now() < deadline) {
    await new Promise((r) => setTimeout(r, 50));
  }
  const line = s.stderr().split('\n').find((l) => l.includes('ShowInFolder failed'));
  assert.ok(line, s.stderr());
  assert.ok(line.includes('/srv/\\x1b]0;owned\\x07\\x1b[2Jred\\r\\nfake entry\\x00\\u0085.mp4'), line);
  // eslint-disable-next-line no-control-regex
  assert.doesNotMatch(s.stderr(), /[\u0000-\u0008\u000b-\u001f\u007f\u0080-\u009f]/);
});

test('slow bodies from clients holding the token do not take the threads other calls need', async () => {
  // 70 clients (more than the call threads) that announce a small body and
  // send it one byte every 3 s; for about 7 s every call must still be prompt.
  const socks = await Promise.all(
    Array.from(
      { length: 70 },
      () =>
        new Promise((resolve, reject) => {
          const sock = net.connect(s.port, '127.0.0.1', () => {
            sock.write(post('/api/GetVersion', 100, `Authorization: Bearer ${s.token}\r\n`) + '[');
            resolve(sock);
          });
          sock.on('error', () => {});
          sock.once('error', reject);
        }),
    ),
  );
  const trickle = setInterval(() => socks.forEach((sk) => !sk.destroyed && sk.write(' ')), 3000);
  try {
    const until = Date.now() + 7000;
    while (Date.now() < until) {
      const res = await withDeadline(s.call('GetVersion'), 3000, 'GetVersion');
      assert.equal(typeof res.result, 'string');
      await new Promise((r) => setTimeout(r, 500));
    }
  } finally {
    clearInterval(trickle);
    socks.forEach((sk) => sk.destroy());
  }
});

// The largest legitimate body: a selection of a million paths of 40 characters.
const millionPaths = () =>
  JSON.stringify([
    Array.from({ length: 1000000 }, (_, i) => `/srv/media/archive/d${String(i % 1000).padStart(3, '0')}/clip-${String(i).padStart(7, '0')}.mp4`),
    '', // no destination: the call answers at once, the body is what is measured
  ]);

test('a million selected paths fit; a larger body is a clear 413; memory is given back after large calls', async () => {
  const body = millionPaths();
  const before = rssMiB();
  for (let i = 0; i < 3; i++) {
    const res = await withDeadline(
      s.request('POST', '/api/CheckFileConflicts', { body, headers: { 'Content-Type': 'application/json' } }),
      120000,
      'CheckFileConflicts with a million paths',
    );
    assert.equal(res.status, 200, res.body.slice(0, 200));
    assert.deepEqual(JSON.parse(res.body), { result: [] });
  }
  await new Promise((r) => setTimeout(r, 1000));
  const idle = rssMiB();
  assert.ok(idle - before < 150, `idle memory grew by ${Math.round(idle - before)} MiB after 3 bodies of ${Math.round(body.length / 1048576)} MiB`);

  const over = await rawExchange(post('/api/CheckFileConflicts', 48 * 1024 * 1024 + 1, `Authorization: Bearer ${s.token}\r\n`));
  assert.equal(over.status, 413);
  assert.match(JSON.parse(over.body).error, /^request body too large: at most 48 MB/);
  await promptCall();
});
