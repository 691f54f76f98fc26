// Thumbnails and previews through the bridge: the pictures of an image, a
// video and a HEIC file, the refusals (no token, outside the roots, "..", a
// link), and hostile files (a header that claims 100,000 x 100,000 pixels, a
// decompression bomb, a truncated JPEG) that answer "cannot preview" while
// the process keeps serving other calls.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, mkdirSync, writeFileSync, readFileSync, rmSync, symlinkSync, readdirSync, existsSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { deflateSync } from 'node:zlib';
import { startDorvane, windowsBuild } from './harness.mjs';

const have = (cmd) => {
  try {
    execFileSync('sh', ['-c', `command -v ${cmd}`], { stdio: 'ignore' });
    return true;
  } catch {
    return false;
  }
};

// A PNG of the given header; its pixel data is `rows` compressed (all zero
// rows of a one-bit grey image when not given).
function png(width, height, rows) {
  const crcTable = Array.from({ length: 256 }, (_, n) => {
    let c = n;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    return c >>> 0;
  });
  const crc = (buf) => {
    let c = 0xffffffff;
    for (const b of buf) c = crcTable[(c ^ b) & 0xff] ^ (c >>> 8);
    return (c ^ 0xffffffff) >>> 0;
  };
  const chunk = (type, data) => {
    const len = Buffer.alloc(4);
    len.writeUInt32BE(data.length);
    const td = Buffer.concat([Buffer.from(type, 'ascii'), data]);
    const c = Buffer.alloc(4);
    c.writeUInt32BE(crc(td));
    return Buffer.concat([len, td, c]);
  };
  const ihdr = Buffer.alloc(13);
  ihdr.writeUInt32BE(width, 0);
  ihdr.writeUInt32BE(height, 4);
  ihdr[8] = 1; // bit depth
  ihdr[9] = 0; // grey
  const data = rows ?? Buffer.alloc(0);
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', ihdr),
    chunk('IDAT', deflateSync(data, { level: 9 })),
    chunk('IEND', Buffer.alloc(0)),
  ]);
}

function fixtures() {
  const root = mkdtempSync(join(tmpdir(), 'dorvane-media-'));
  const outside = mkdtempSync(join(tmpdir(), 'dorvane-media-out-'));
  mkdirSync(join(root, 'pics'));
  const jpg = join(root, 'pics', 'photo.jpg');
  execFileSync('ffmpeg', ['-loglevel', 'error', '-f', 'lavfi', '-i', 'testsrc=size=1200x800', '-frames:v', '1', '-y', jpg]);
  const heic = join(root, 'pics', 'photo.heic');
  execFileSync('vips', ['copy', jpg, heic]);
  const video = join(root, 'clip.mp4');
  execFileSync('ffmpeg', ['-loglevel', 'error', '-f', 'lavfi', '-i', 'testsrc=size=320x240:rate=10', '-t', '3',
    '-pix_fmt', 'yuv420p', '-y', video]);
  const full = readFileSync(jpg);
  writeFileSync(join(root, 'pics', 'truncated.jpg'), full.subarray(0, Math.floor(full.length / 2)));
  // 100,000 x 100,000 in the header, no pixel data to speak of.
  writeFileSync(join(root, 'pics', 'huge-header.png'), png(100000, 100000));
  // A real bomb: 40,000 x 40,000 one-bit pixels (200 MB of zero bytes) in well under a megabyte.
  const row = 1 + 40000 / 8;
  writeFileSync(join(root, 'pics', 'bomb.png'), png(40000, 40000, Buffer.alloc(row * 40000)));
  writeFileSync(join(root, 'notes.txt'), 'plain text');
  writeFileSync(join(outside, 'secret.jpg'), full);
  symlinkSync(join(outside, 'secret.jpg'), join(root, 'pics', 'link.jpg'));
  symlinkSync(outside, join(root, 'linked-folder'));
  return { root, outside, jpg, heic, video };
}

const canRun = !windowsBuild && have('ffmpeg') && have('vips');

test('thumbnails and previews: pictures, refusals and hostile files', { skip: !canRun && 'needs ffmpeg and vips (scripts/setup)' }, async () => {
  const f = fixtures();
  const cache = mkdtempSync(join(tmpdir(), 'dorvane-media-cache-'));
  const before = process.env.XDG_CACHE_HOME;
  process.env.XDG_CACHE_HOME = cache;
  const s = await startDorvane({ configText: `scan_root: ${f.root}\nmin_file_size: 0\n` });
  process.env.XDG_CACHE_HOME = before;
  try {
    const alive = async () => assert.equal((await s.call('GetVersion')).status, 200);

    // Pictures of an image, a HEIC file and a video, each with its facts.
    const img = (await s.call('GetThumbnail', f.jpg, 't1')).result;
    assert.equal(img.Error, '');
    assert.match(img.Data, /^data:image\/jpeg;base64,\/9j\//);
    assert.deepEqual([img.Width, img.Height], [160, 107]);
    assert.deepEqual([img.Facts.Kind, img.Facts.Width, img.Facts.Height], ['image', 1200, 800]);
    assert.equal(img.Facts.Size, readFileSync(f.jpg).length);
    const heic = (await s.call('GetThumbnail', f.heic, '')).result;
    assert.equal(heic.Error, '');
    assert.match(heic.Data, /^data:image\/jpeg;base64,/);
    assert.deepEqual([heic.Facts.Width, heic.Facts.Height], [1200, 800]);
    const vid = (await s.call('GetThumbnail', f.video, '')).result;
    assert.equal(vid.Error, '');
    assert.match(vid.Data, /^data:image\/jpeg;base64,/);
    assert.deepEqual([vid.Facts.Kind, vid.Facts.Width, vid.Facts.Height], ['video', 320, 240]);
    assert.ok(Math.abs(vid.Facts.Duration - 3) < 0.2, String(vid.Facts.Duration));
    const large = (await s.call('GetPreview', f.jpg, 1600, '')).result;
    assert.deepEqual([large.Width, large.Height], [1200, 800]);
    const other = (await s.call('GetThumbnail', join(f.root, 'notes.txt'), '')).result;
    assert.deepEqual([other.Data, other.Error, other.Facts.Kind, other.Facts.Size], ['', '', 'other', 10]);

    // The pictures went to the cache below XDG_CACHE_HOME, not into the root.
    const cached = readdirSync(join(cache, 'dorvane', 'thumbnails'), { recursive: true }).filter((n) => n.endsWith('.thumb'));
    assert.ok(cached.length >= 4, String(cached));
    assert.deepEqual((await s.call('GetThumbnail', f.jpg, '')).result, img);

    // Refusals: each rejects the call and names why.
    const refusals = [
      { name: 'outside the roots', path: join(f.outside, 'secret.jpg'), error: /outside the scanned and compared folders/ },
      { name: 'with ..', path: `${f.root}/pics/../../${f.outside.split('/').pop()}/secret.jpg`, error: /goes up with \.\./ },
      { name: 'a link to a file', path: join(f.root, 'pics', 'link.jpg'), error: /is a link/ },
      { name: 'through a linked folder', path: join(f.root, 'linked-folder', 'secret.jpg'), error: /outside the scanned/ },
      { name: 'a relative path', path: 'pics/photo.jpg', error: /not absolute/ },
      { name: 'a folder', path: join(f.root, 'pics'), error: /is a folder/ },
    ];
    for (const c of refusals) {
      for (const call of [['GetThumbnail', c.path, ''], ['GetPreview', c.path, 800, '']]) {
        const r = await s.call(...call);
        assert.match(r.error ?? '', c.error, c.name);
        assert.equal(r.result, undefined, c.name);
      }
    }
    // Without the token nothing is answered at all.
    const noToken = await s.request('POST', '/api/GetThumbnail', {
      body: JSON.stringify([f.jpg, '']),
      headers: { 'Content-Type': 'application/json' },
      auth: false,
    });
    assert.ok(noToken.status === 401 || noToken.status === 403, String(noToken.status));
    assert.doesNotMatch(noToken.body, /base64/);
    await alive();

    // Hostile files answer "cannot preview" and the process serves on.
    const hostile = [
      { file: 'huge-header.png', error: /^cannot preview: the picture is too large to show \(100000 x 100000 pixels\)$/ },
      { file: 'bomb.png', error: /^cannot preview: the picture is too large to show \(40000 x 40000 pixels\)$/ },
      { file: 'truncated.jpg', error: /^cannot preview: cannot decode the picture: / },
    ];
    for (const h of hostile) {
      const path = join(f.root, 'pics', h.file);
      const started = Date.now();
      const [r, version] = await Promise.all([s.call('GetThumbnail', path, ''), s.call('GetVersion')]);
      assert.equal(r.status, 200, h.file);
      assert.match(r.result.Error, h.error, h.file);
      assert.equal(r.result.Data, '', h.file);
      assert.equal(version.status, 200, h.file);
      // Well inside the call's own deadline: the header decides.
      assert.ok(Date.now() - started < 10000, h.file);
    }
    // The broken file is remembered, and a good picture still comes.
    assert.match((await s.call('GetThumbnail', join(f.root, 'pics', 'truncated.jpg'), '')).result.Error, /cannot decode/);
    assert.equal((await s.call('GetPreview', f.heic, 400, '')).result.Error, '');
    await alive();
  } finally {
    await s.stop();
    for (const d of [f.root, f.outside, cache]) rmSync(d, { recursive: true, force: true });
  }
});

test('a request the page no longer wants is cancelled', { skip: !canRun && 'needs ffmpeg and vips (scripts/setup)' }, async () => {
  const f = fixtures();
  const cache = mkdtempSync(join(tmpdir(), 'dorvane-media-cache-'));
  const before = process.env.XDG_CACHE_HOME;
  process.env.XDG_CACHE_HOME = cache;
  const s = await startDorvane({ configText: `scan_root: ${f.root}\nthumbnail_cache_mb: 0\n` });
  process.env.XDG_CACHE_HOME = before;
  try {
    // Two decoders: keep both busy with previews, then cancel a queued thumbnail.
    const busy = [1600, 1599, 1598].map((side) => s.call('GetPreview', f.jpg, side, 'busy' + side));
    const wanted = s.call('GetThumbnail', f.heic, 'gone');
    await s.call('CancelMedia', ['gone']);
    const r = await wanted;
    // Either it was cancelled, or it had finished before the cancel came;
    // a cancel is an answer of its kind, never a failure or a picture.
    assert.equal(r.status, 200, r.error);
    if (r.result.Kind === 'stopped') assert.equal(r.result.Data, '');
    else assert.equal(r.result.Kind, 'done');
    for (const b of await Promise.all(busy)) assert.equal(b.result.Error, '');
    // A bound of 0 keeps nothing on disk.
    assert.equal(existsSync(join(cache, 'dorvane', 'thumbnails')), false);
  } finally {
    await s.stop();
    for (const d of [f.root, f.outside, cache]) rmSync(d, { recursive: true, force: true });
  }
});
