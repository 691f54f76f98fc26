#!/usr/bin/env node
// Time to the pane's first picture of a 24-megapixel JPEG, through the real
// bridge (HTTP, token, the decode pool), with the disk cache off so that
// every call decodes; and the thumbnail of the same file, and the answer from
// the cache once it is on.
//
//   DORVANE_BIN=build/release/dorvane node bench/preview/preview.mjs [runs]
//
// Prints the median and the slowest of `runs` calls (default 9) per case, and
// the median processor time the backend spent per call (all its threads, from
// /proc, in steps of a clock tick): on a busy machine the wall time mostly
// measures the wait for a core, the processor time what one idle core needs.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, statSync } from 'node:fs';
import { loadavg, tmpdir } from 'node:os';
import { join } from 'node:path';
import { startDorvane } from '../../tests/bridge/harness.mjs';

const runs = Number(process.argv[2] ?? 9);
const dir = mkdtempSync(join(tmpdir(), 'dorvane-preview-bench-'));
const photo = join(dir, 'photo-24mp.jpg');
// Noise makes the JPEG as hard to decode as a camera's (about 10 MB).
execFileSync('ffmpeg', ['-loglevel', 'error', '-f', 'lavfi', '-i', 'testsrc2=size=6000x4000', '-vf', 'noise=alls=25:allf=t',
  '-frames:v', '1', '-q:v', '3', '-y', photo]);
// Outside the scan root: the cache is never kept inside one.
const cache = mkdtempSync(join(tmpdir(), 'dorvane-preview-bench-cache-'));

// User plus system time of a process so far, in ms (fields 14 and 15 of its stat line).
const TICK_MS = 1000 / Number(execFileSync('getconf', ['CLK_TCK']).toString().trim() || 100);
function cpuMs(pid) {
  const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
  const f = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
  return (Number(f[11]) + Number(f[12])) * TICK_MS;
}

async function measure(name, configExtra, call) {
  process.env.XDG_CACHE_HOME = cache;
  const s = await startDorvane({ configText: `scan_root: ${dir}\n${configExtra}` });
  try {
    await s.call('GetVersion');
    const times = [];
    const cpu = [];
    for (let i = 0; i < runs; i++) {
      const c0 = cpuMs(s.child.pid);
      const t0 = process.hrtime.bigint();
      const r = await call(s, i);
      times.push(Number(process.hrtime.bigint() - t0) / 1e6);
      cpu.push(cpuMs(s.child.pid) - c0);
      if (r.status !== 200 || r.result.Error) throw new Error(`${name}: ${JSON.stringify(r).slice(0, 300)}`);
    }
    times.sort((a, b) => a - b);
    cpu.sort((a, b) => a - b);
    console.log(
      `${name.padEnd(46)} median ${times[Math.floor(runs / 2)].toFixed(0).padStart(5)} ms   slowest ${times[runs - 1].toFixed(0).padStart(5)} ms` +
        `   processor ${cpu[Math.floor(runs / 2)].toFixed(0).padStart(5)} ms`,
    );
  } finally {
    await s.stop();
  }
}

console.log(`24-megapixel JPEG of ${(statSync(photo).size / 1e6).toFixed(1)} MB, ${runs} calls per case; load average ${loadavg().map((x) => x.toFixed(1)).join(' ')}`);
// Sides differ per call in the uncached cases, as panes of different sizes would ask.
await measure('preview 400 px, decoded (cache off)', 'thumbnail_cache_mb: 0\n', (s, i) => s.call('GetPreview', photo, 400 + i, ''));
await measure('preview 800 px, decoded (cache off)', 'thumbnail_cache_mb: 0\n', (s, i) => s.call('GetPreview', photo, 800 + i, ''));
await measure('preview 1600 px, decoded (cache off)', 'thumbnail_cache_mb: 0\n', (s, i) => s.call('GetPreview', photo, 1600 - i, ''));
await measure('thumbnail 160 px, decoded (cache off)', 'thumbnail_cache_mb: 0\n', (s) => s.call('GetThumbnail', photo, ''));
await measure('thumbnail 160 px, from the disk cache', '', (s) => s.call('GetThumbnail', photo, ''));
rmSync(dir, { recursive: true, force: true });
rmSync(cache, { recursive: true, force: true });
