// The Help tab's HTML through the bridge: the built-in guide, and a Markdown
// file beside the executable that replaces it.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { copyFileSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { basename, join } from 'node:path';
import { startDorvane } from './harness.mjs';

const GUIDE_IDS = [
  'help-dorvane-v7-hilfe', 'help-1-scan', 'help-2-compare-folder', 'help-3-db-duplicates',
  'help-similar-images',
  'help-4-search', 'help-5-size-by-folder', 'help-6-info', 'help-7-config',
  'help-lschen-und-sicherheit',
  'help-gruppen-besttigen',
  'help-quarantne',
];

const idsOf = (html) => [...html.matchAll(/<h[1-6] id="([^"]*)">/g)].map((m) => m[1]);

test('LoadHelp answers the built-in guide with its heading ids', async () => {
  const s = await startDorvane();
  try {
    const res = await s.call('LoadHelp');
    assert.equal(res.status, 200);
    assert.deepEqual(idsOf(res.result), GUIDE_IDS);
  } finally {
    await s.stop();
  }
});

test('a Markdown file beside the executable replaces the guide, safely, until it is removed', async () => {
  const dir = mkdtempSync(join(tmpdir(), 'dorvane-help-'));
  try {
    const bin = join(dir, basename(process.env.DORVANE_BIN));
    copyFileSync(process.env.DORVANE_BIN, bin);
    const md = join(dir, basename(bin).replace(/\.[^.]*$/, '') + '.md');
    writeFileSync(md, '# Eigene Hilfe\n\n<script>alert(1)</script>\n\n[klick](javascript:alert(1))\n');
    let s = await startDorvane({ bin });
    try {
      const html = (await s.call('LoadHelp')).result;
      assert.deepEqual(idsOf(html), ['help-eigene-hilfe']);
      assert.ok(!html.includes('<script'), html);
      assert.ok(!html.includes('<a '), html);
    } finally {
      await s.stop();
    }
    rmSync(md);
    s = await startDorvane({ bin });
    try {
      assert.deepEqual(idsOf((await s.call('LoadHelp')).result), GUIDE_IDS);
    } finally {
      await s.stop();
    }
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
});
