#!/usr/bin/env node
// Checks that no page module decides an operation's outcome by reading the
// prose of its answer: the back end sends a kind (Kind) and problem records
// (ProblemRecords: Path, Code, Detail) for that, and a reworded message must
// never turn a failure into a success on the page. Flags, in TypeScript
// sources:
//   - a text search for an outcome word: .includes('Error'), .startsWith("Refused"),
//     .indexOf(' | Errors:') ...
//   - a regular expression over such words that is tested: /^(Error|Select|Another)/.test(msg),
//     /stopped/i.test(msg) ...
//   - taking "path: reason" apart: .indexOf(': '), .split(': ')
//
//   node scripts/check-prose.mjs [DIR]     (default: frontend/src beside this script)
//
// Prints one line per finding (file:line) and exits 1, else 0.
import { readdirSync, readFileSync } from 'node:fs';
import { join, relative, sep, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';

// Words that name how an operation ended, or the first word of a refusal.
const OUTCOME_WORDS = '(?:Errors?|error|Refused|refused|Stopped|stopped|Failed|failed|Cancelled|cancelled|Another|Select|Nothing|Cannot|cannot)';

export const RULES = [
  {
    what: 'searches a text for an outcome word',
    re: new RegExp(`\\.(?:includes|startsWith|endsWith|indexOf|lastIndexOf)\\(\\s*(['"\`])[^'"\`]*\\b${OUTCOME_WORDS}\\b[^'"\`]*\\1`),
  },
  {
    what: 'tests a text against an outcome word',
    re: new RegExp(`/[^/\\n]*\\b${OUTCOME_WORDS}\\b[^/\\n]*/[a-z]*\\.(?:test|exec)\\(`),
  },
  {
    what: 'matches a text against an outcome word',
    re: new RegExp(`\\.(?:match|search)\\(\\s*/[^/\\n]*\\b${OUTCOME_WORDS}\\b[^/\\n]*/`),
  },
  {
    what: 'takes "path: reason" apart (read the problem records instead)',
    re: /\.(?:indexOf|split|lastIndexOf)\(\s*(['"`]): \1\s*[,)]/,
  },
];

function* sources(dir) {
  for (const entry of readdirSync(dir, { withFileTypes: true })) {
    const path = join(dir, entry.name);
    if (entry.isDirectory()) yield* sources(path);
    else if (/\.ts$/.test(entry.name) && !/\.d\.ts$/.test(entry.name)) yield path;
  }
}

// The line without its comment, so that an explanation may quote a message.
function code(line) {
  const at = line.indexOf('//');
  return at >= 0 && !/['"`][^'"`]*\/\//.test(line.slice(0, at + 2)) ? line.slice(0, at) : line;
}

/** The findings below dir as texts "file:line: what". */
export function checkProse(dir) {
  const findings = [];
  for (const file of sources(dir)) {
    const rel = relative(dir, file).split(sep).join('/');
    readFileSync(file, 'utf8').split('\n').forEach((line, i) => {
      const text = code(line);
      if (/^\s*\*/.test(text)) return;  // inside a block comment
      for (const rule of RULES) {
        if (rule.re.test(text)) findings.push(`${rel}:${i + 1}: ${rule.what}: ${text.trim()}`);
      }
    });
  }
  return findings;
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  const dir = process.argv[2] ?? join(dirname(fileURLToPath(import.meta.url)), '..', 'frontend', 'src');
  const findings = checkProse(dir);
  for (const f of findings) console.error(f);
  if (findings.length) {
    console.error(`${findings.length} place(s) decide an outcome by its wording; decide by Kind and ProblemRecords`);
    process.exit(1);
  }
  console.log('the page decides outcomes by kind');
}
