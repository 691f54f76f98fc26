// The loopback protocol: who may call, how calls, errors and events travel.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import http from 'node:http';
import net from 'node:net';
import { startDorvane, openEvents } from './harness.mjs';

let s;
before(async () => {
  s = await startDorvane();
});
after(async () => {
  const exit = await s.stop();
  assert.equal(exit.code, 0, 'SIGTERM ends browser mode cleanly; stderr: ' + s.stderr());
});

test('the URL line carries a 128-bit or longer token', () => {
  assert.ok(s.token.length >= 32);
});

test('requests without the token or with a foreign Host are refused', async () => {
  const cases = [
    { name: 'no token', path: '/api/GetConfigPath', auth: false, headers: {} },
    { name: 'wrong token', path: '/api/GetConfigPath', auth: false, headers: { Authorization: 'Bearer ' + 'f'.repeat(64) } },
    { name: 'wrong cookie', path: '/api/GetConfigPath', auth: false, headers: { Cookie: 'dorvane_token=abc' } },
    { name: 'rebound host', path: '/api/GetConfigPath', auth: true, headers: { Host: 'evil.example:' + s.port } },
    { name: 'other port', path: '/api/GetConfigPath', auth: true, headers: { Host: '127.0.0.1:1' } },
    { name: 'page without token', path: '/', auth: false, headers: {}, method: 'GET' },
    { name: 'events without token', path: '/api/events', auth: false, headers: {}, method: 'GET' },
  ];
  for (const c of cases) {
    const res = await s.request(c.method ?? 'POST', c.path, {
      body: c.method ? undefined : '[]',
      headers: { 'Content-Type': 'application/json', ...c.headers },
      auth: c.auth,
    });
    assert.equal(res.status, 403, c.name);
  }
});

test('the page with the token sets a strict HttpOnly cookie that then authorises calls', async () => {
  const page = await s.request('GET', '/?token=' + s.token, { auth: false });
  assert.equal(page.status, 200);
  assert.match(page.headers['content-type'], /text\/html/);
  assert.match(page.body, /window\.go = \{ main: \{ App \} \}/);
  const cookie = page.headers['set-cookie'][0];
  assert.match(cookie, /HttpOnly/);
  assert.match(cookie, /SameSite=Strict/);
  const res = await s.request('POST', '/api/GetConfigPath', {
    body: '[]',
    auth: false,
    headers: { 'Content-Type': 'application/json', Cookie: cookie.split(';')[0] },
  });
  assert.equal(res.status, 200);
  assert.deepEqual(JSON.parse(res.body), { result: s.configPath });
});

test('answers are sent uncompressed even when the client offers Brotli or gzip', async () => {
  // Compressing on the loopback only costs time (seconds for a large answer).
  const res = await s.request('POST', '/api/GetConfigPath', {
    body: '[]',
    headers: { 'Content-Type': 'application/json', 'Accept-Encoding': 'br, gzip, deflate' },
  });
  assert.equal(res.status, 200);
  assert.equal(res.headers['content-encoding'], undefined);
  assert.equal(res.headers['content-type'], 'application/json; charset=utf-8');
});

test('unknown methods, bad bodies and wrong argument types', async () => {
  const cases = [
    { name: 'Nope', body: '[]', status: 404, error: 'unknown method Nope' },
    // Methods of features that are not built yet are absent, not stubbed.
    { name: 'StartScanDoesNotExist', body: '[]', status: 404, error: 'unknown method StartScanDoesNotExist' },
    { name: 'SetTheme', body: '[1]', status: 400, error: 'argument 1 of SetTheme: expected a text' },
    { name: 'SetTheme', body: '[]', status: 400, error: 'SetTheme takes 1 argument(s), got 0' },
    { name: 'SetTheme', body: '{"x":', status: 400, error: /^invalid JSON: / },
    { name: 'SetTheme', body: '"light"', status: 400, error: 'the body must be a JSON array of arguments' },
    { name: 'SetVerifyBeforeDelete', body: '["yes"]', status: 400, error: 'argument 1 of SetVerifyBeforeDelete: expected true or false' },
  ];
  for (const c of cases) {
    const res = await s.request('POST', '/api/' + c.name, {
      body: c.body,
      headers: { 'Content-Type': 'application/json' },
    });
    assert.equal(res.status, c.status, c.name + ' ' + c.body);
    const { error } = JSON.parse(res.body);
    if (c.error instanceof RegExp) assert.match(error, c.error);
    else assert.equal(error, c.error);
  }
});

test('a very large body is refused with a readable text and the server lives on', async () => {
  // Only the headers and a first piece of the body are sent: the length alone
  // must be enough for the refusal, before any of the body is read.
  const declared = 70 * 1024 * 1024;
  const reply = await new Promise((resolve, reject) => {
    const sock = net.connect(s.port, '127.0.0.1', () => {
      sock.write(
        `POST /api/SaveConfigText HTTP/1.1\r\nHost: 127.0.0.1:${s.port}\r\n` +
          `Authorization: Bearer ${s.token}\r\nContent-Type: application/json\r\n` +
          `Content-Length: ${declared}\r\n\r\n["` + 'x'.repeat(1000),
      );
    });
    let data = '';
    sock.setEncoding('utf8');
    sock.on('data', (d) => {
      data += d;
      if (/\r\n\r\n[\s\S]*\}/.test(data)) {
        sock.destroy();
        resolve(data);
      }
    });
    sock.on('error', reject);
    sock.on('close', () => resolve(data));
  });
  assert.match(reply, /^HTTP\/1\.1 413 /);
  assert.match(JSON.parse(reply.slice(reply.indexOf('\r\n\r\n') + 4)).error, /^request body too large: at most 48 MB/);
  assert.equal((await s.call('GetConfigPath')).result, s.configPath);
});

test('a chunked body, which could bypass the size limit, is refused', async () => {
  const res = await new Promise((resolve, reject) => {
    const req = http.request(
      {
        host: '127.0.0.1',
        port: s.port,
        method: 'POST',
        path: '/api/GetConfigPath',
        headers: {
          Host: `127.0.0.1:${s.port}`,
          Authorization: 'Bearer ' + s.token,
          'Content-Type': 'application/json',
          'Transfer-Encoding': 'chunked',
        },
      },
      (r) => {
        let body = '';
        r.on('data', (d) => (body += d));
        r.on('end', () => resolve({ status: r.statusCode, body }));
      },
    );
    req.on('error', reject);
    req.write('[]');
    req.end();
  });
  assert.equal(res.status, 411);
  assert.deepEqual(JSON.parse(res.body), { error: 'request body must have a Content-Length' });
});

test('a body that is not declared as JSON is refused', async () => {
  const res = await s.request('POST', '/api/GetConfigPath', { body: '[]', headers: { 'Content-Type': 'text/plain' } });
  assert.equal(res.status, 400);
});

test('a rejected call answers 200 with the exact error text', async () => {
  const res = await s.call('SetTheme', 'Dark');
  assert.equal(res.status, 200);
  assert.deepEqual(res, { status: 200, error: 'unknown theme "Dark"' });
});

test('an event reaches every SSE client with its arguments in order', async () => {
  const a = openEvents(s);
  const b = openEvents(s);
  await Promise.all([a.ready, b.ready]);
  const res = await s.request('POST', '/api/test/emit', {
    body: JSON.stringify(['scan-progress', 'hash', 3, 10, 'caf\u00e9 \ud83c\udfac']),
    headers: { 'Content-Type': 'application/json' },
  });
  assert.equal(res.status, 200);
  for (const stream of [a, b]) {
    const e = await stream.waitFor((ev) => ev.name === 'scan-progress');
    assert.deepEqual(e.args, ['hash', 3, 10, 'caf\u00e9 \ud83c\udfac']);
    await stream.close();
  }
});

test('pickers answer from the scripted queue, then the empty text', async () => {
  const queued = await s.request('POST', '/api/test/dialog-answers', {
    body: JSON.stringify(['/media/import', '/media/index.db']),
    headers: { 'Content-Type': 'application/json' },
  });
  assert.equal(queued.status, 200);
  assert.equal((await s.call('SelectFolder')).result, '/media/import');
  assert.equal((await s.call('SelectDBFile')).result, '/media/index.db');
  assert.equal((await s.call('SelectConfigFile')).result, '');
  const bad = await s.request('POST', '/api/test/dialog-answers', {
    body: '[1]',
    headers: { 'Content-Type': 'application/json' },
  });
  assert.equal(bad.status, 400);
});

test('file names that are not UTF-8 survive the round trip', async () => {
  // \udcff stands for the raw byte 0xff of a file name.
  const res = await s.request('POST', '/api/SetScanRoot', {
    body: '["/srv/caf\\udce9"]',
    headers: { 'Content-Type': 'application/json' },
  });
  assert.equal(res.status, 200, res.body);
  const cfg = await s.request('POST', '/api/GetConfig', { body: '[]', headers: { 'Content-Type': 'application/json' } });
  assert.match(cfg.body, /"ScanRoot":"\/srv\/caf\\udce9\/"/);
});

test('test endpoints do not exist without --scripted-dialogs', async () => {
  const plain = await startDorvane({ scripted: false });
  try {
    for (const path of ['/api/test/dialog-answers', '/api/test/emit']) {
      const res = await plain.request('POST', path, {
        body: '["x"]',
        headers: { 'Content-Type': 'application/json' },
      });
      assert.equal(res.status, 404, path);
    }
    assert.equal((await plain.call('SelectFolder')).result, '');
  } finally {
    await plain.stop();
  }
});
