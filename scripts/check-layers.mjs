#!/usr/bin/env node
// Checks that the #include lines of a source tree follow the layers of
// docs/architecture.md: a folder includes only folders below it, never one
// above or beside it, and no two folders include each other.
//
//   node scripts/check-layers.mjs [SRC]     (default: src/ beside this script)
//
// Prints one line per offending include (file:line) and exits 1, else 0.
import { readdirSync, readFileSync } from 'node:fs';
import { join, relative, sep, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';

// The rank of every folder of src/, from the bottom. A folder may include a
// folder of a lower rank; folders of equal rank stand beside each other and
// include neither way. "main.cpp" is the file at the top of src/.
export const LAYERS = {
  base: 0,
  platform: 1,
  bridge: 1,
  index: 2,
  config: 2,
  media: 2,
  scan: 3,
  help: 3,
  find: 4,
  stats: 4,
  similar: 4,
  safedelete: 5,
  app: 6,
  shell: 7,
  cli: 7,
  'main.cpp': 8,
};

const SOURCE = /\.(h|hpp|cpp|cc)$/;
const INCLUDE = /^\s*#\s*include\s*"([^"]+)"/;

function* sourceFiles(dir) {
  for (const entry of readdirSync(dir, { withFileTypes: true })) {
    const path = join(dir, entry.name);
    if (entry.isDirectory()) yield* sourceFiles(path);
    else if (SOURCE.test(entry.name)) yield path;
  }
}

// The layer a path below src/ belongs to: its first element.
function folderOf(rel) {
  return rel.split(/[\\/]/)[0];
}

// Returns the problems found below src as texts "file:line: ...".
export function checkLayers(src, layers = LAYERS) {
  const problems = [];
  const edges = new Map();  // "a>b" -> first "file:line" where a includes b
  for (const file of sourceFiles(src)) {
    const rel = relative(src, file).split(sep).join('/');
    const from = folderOf(rel);
    if (!(from in layers)) {
      problems.push(`${rel}:1: folder "${from}" has no place in the layers; add it to scripts/check-layers.mjs`);
      continue;
    }
    readFileSync(file, 'utf8').split('\n').forEach((line, i) => {
      const m = INCLUDE.exec(line);
      if (!m || !m[1].includes('/')) return;  // a file beside this one
      const to = folderOf(m[1]);
      if (to === from) return;
      const where = `${rel}:${i + 1}`;
      if (!(to in layers)) return;  // not a folder of src/ (a test helper, a library)
      const key = `${from}>${to}`;
      if (!edges.has(key)) edges.set(key, where);
      if (layers[to] > layers[from]) {
        problems.push(`${where}: ${from}/ includes "${m[1]}", which stands above it`);
      } else if (layers[to] === layers[from]) {
        problems.push(`${where}: ${from}/ includes "${m[1]}", which stands beside it`);
      }
    });
  }
  for (const [key, where] of edges) {
    const [a, b] = key.split('>');
    if (a < b && edges.has(`${b}>${a}`)) {
      problems.push(`${where}: ${a}/ and ${b}/ include each other (also ${edges.get(`${b}>${a}`)})`);
    }
  }
  return problems;
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  const src = process.argv[2] ?? join(dirname(fileURLToPath(import.meta.url)), '..', 'src');
  const problems = checkLayers(src);
  for (const p of problems) console.error(p);
  if (problems.length) {
    console.error(`${problems.length} include(s) break the layers (see docs/architecture.md)`);
    process.exit(1);
  }
  console.log('includes follow the layers');
}
