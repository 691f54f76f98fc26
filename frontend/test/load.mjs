// Bundles one page module for node, so the tests exercise the TypeScript
// sources themselves rather than a copy.
import { mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join, dirname } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import * as esbuild from 'esbuild';

const src = join(dirname(fileURLToPath(import.meta.url)), '..', 'src');

export async function loadModule(relPath) {
  const dir = await mkdtemp(join(tmpdir(), 'dorvane-unit-'));
  const out = join(dir, 'module.mjs');
  try {
    await esbuild.build({
      entryPoints: [join(src, relPath)],
      bundle: true,
      format: 'esm',
      platform: 'neutral',
      outfile: out,
      logLevel: 'error',
    });
    return await import(pathToFileURL(out).href);
  } finally {
    await rm(dir, { recursive: true, force: true });
  }
}
