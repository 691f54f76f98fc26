// Bundles the page into one self-contained file: dist/index.html with the
// style sheet and the script inline. Also used by the tests to build a page
// around another entry module.

import { mkdir, readFile, writeFile } from 'node:fs/promises';
import { dirname, join } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import * as esbuild from 'esbuild';

const here = dirname(fileURLToPath(import.meta.url));

/** Builds the page with `entry` as its script and writes it to `outFile`. */
export async function buildPage({
  entry = join(here, 'src/main.ts'),
  outFile = join(here, 'dist/index.html'),
  minify = true,
} = {}) {
  const [template, css] = await Promise.all([
    readFile(join(here, 'src/index.html'), 'utf8'),
    readFile(join(here, 'src/style.css'), 'utf8'),
  ]);
  const js = await esbuild.build({
    entryPoints: [entry],
    bundle: true,
    format: 'iife',
    target: 'es2022',
    platform: 'browser',
    minify,
    legalComments: 'none',
    write: false,
    logLevel: 'warning',
  });
  const style = await esbuild.transform(css, { loader: 'css', minify, target: 'chrome100' });
  // Neither text may close its element early.
  const script = js.outputFiles[0].text.replace(/<\/(script)/gi, '<\\/$1');
  const sheet = style.code.replace(/<\/(style)/gi, '<\\/$1');
  const parts = template.split('/*SCRIPT*/');
  const head = parts[0].split('/*STYLE*/');
  if (parts.length !== 2 || head.length !== 2) throw new Error('index.html: placeholders missing');
  const html = head[0] + sheet + head[1] + script + parts[1];
  await mkdir(dirname(outFile), { recursive: true });
  await writeFile(outFile, html);
  return outFile;
}

if (import.meta.url === pathToFileURL(process.argv[1]).href) {
  const out = await buildPage();
  console.log(`wrote ${out}`);
}
