#!/usr/bin/env node
// Checks that the page's typed bridge (frontend/src/bridge.ts) says what the
// back end binds: every method of src/app/bindings.cpp is declared in `Api`
// and no other, with as many arguments of the same types, and each result
// record has the same fields (names, and the types the C++ members name),
// nested records included. Records are compared by their fields, not their
// names, so a record may be called differently on the two sides.
//
//   node scripts/check-wire.mjs [ROOT]     (default: the tree of this script)
//
// Prints one line per mismatch and exits 1, else 0.
import { readdirSync, readFileSync } from 'node:fs';
import { join, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';

// ---------------------------------------------------------------- C++ side

const NUMBER = new Set(['int', 'int64_t', 'int32_t', 'uint64_t', 'uint32_t', 'size_t', 'double', 'float', 'long']);

/** A C++ type as a wire type: {kind: 'string'|'boolean'|'number'|'null'|'list'|'record'|'unknown', ...}. */
export function cppType(text) {
  let t = text.replace(/\bconst\b|&/g, '').replace(/\s+/g, ' ').trim();
  // Namespaces are lower case, types are not: any qualifier goes.
  t = t.replace(/\b[a-z_][a-z0-9_]*::/g, '');
  const inner = (name) => {
    const m = t.match(new RegExp(`^${name}\\s*<(.*)>$`));
    return m ? topLevelSplit(m[1])[0] : undefined;
  };
  if (t === 'string' || t === 'string_view') return { kind: 'string' };
  if (t === 'bool') return { kind: 'boolean' };
  if (NUMBER.has(t)) return { kind: 'number' };
  if (t === 'void' || t === 'Status') return { kind: 'null' };
  for (const wrapper of ['Result', 'expected', 'optional', 'shared_ptr']) {
    const of = inner(wrapper);
    if (of !== undefined) return cppType(of);
  }
  const item = inner('vector');
  if (item !== undefined) return { kind: 'list', of: cppType(item) };
  if (/^[A-Z]\w*$/.test(t)) return { kind: 'record', name: t };
  return { kind: 'unknown', text };
}

function topLevelSplit(text) {
  const parts = [];
  let depth = 0;
  let start = 0;
  for (let i = 0; i < text.length; i++) {
    const c = text[i];
    if (c === '<' || c === '(' || c === '[' || c === '{') depth++;
    else if (c === '>' || c === ')' || c === ']' || c === '}') depth--;
    else if (c === ',' && depth === 0) {
      parts.push(text.slice(start, i).trim());
      start = i + 1;
    }
  }
  if (text.slice(start).trim() !== '') parts.push(text.slice(start).trim());
  return parts;
}

const stripComments = (text) => text.replace(/\/\*[\s\S]*?\*\//g, '').replace(/\/\/.*$/gm, '');

/** bindings.cpp: [{name, member, optionalTail}] in order. */
export function parseBindings(text) {
  const out = [];
  const bind = /\bb\.bind\(\s*"(\w+)"\s*,\s*\w+\s*,\s*&App::(\w+)\s*(?:,\s*(\d+)\s*)?\)/g;
  for (const m of stripComments(text).matchAll(bind)) {
    out.push({ name: m[1], member: m[2], optionalTail: Number(m[3] ?? 0) });
  }
  return out;
}

/** The declaration of App::member in app.h: {params: [type], result: type} or undefined. */
export function parseMember(header, member) {
  const decl = new RegExp(`(?:^|[;{}]|public:|private:|protected:)\\s*([A-Za-z_][\\w:<>,\\s]*?)\\s+${member}\\s*\\(([^)]*)\\)\\s*(?:const\\s*)?;`, 'm');
  const m = stripComments(header).match(decl);
  if (!m) return undefined;
  const params = topLevelSplit(m[2]).map((p) => {
    // "const std::vector<std::string>& paths = {}" -> the type without its name.
    const noDefault = p.replace(/=.*$/, '').trim();
    const name = noDefault.match(/(\w+)$/);
    return name ? noDefault.slice(0, name.index).trim() : noDefault;
  });
  return { params, result: m[1].trim() };
}

/** Every record the back end writes: name -> {fields: [name], types: {field: C++ type text}}. */
export function parseRecords(sources) {
  const records = new Map();
  const structBodies = new Map();
  for (const text of sources) {
    const clean = stripComments(text);
    for (const m of clean.matchAll(/\bstruct\s+(\w+)\s*\{([\s\S]*?)\n\};/g)) {
      const types = {};
      for (const line of m[2].split('\n')) {
        const member = line.match(/^\s*([A-Za-z_][\w:<>,\s]*?[\w>])\s+(\w+)\s*(?:=[^;]*|\{[^;]*\})?;\s*$/);
        if (member && !/^(using|return|static|friend)\b/.test(member[1])) types[member[2]] = member[1];
      }
      structBodies.set(m[1], types);
    }
    for (const m of clean.matchAll(/\b(?:NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE|DORVANE_JSON_TYPE)\s*\(\s*(\w+)\s*,([^)]*)\)/g)) {
      records.set(m[1], { fields: m[2].split(',').map((f) => f.trim()).filter(Boolean) });
    }
    // Records with a hand-written conversion: to_json(json& j, const T& c) { j = json{{"Field", ...}, ...}; }
    for (const m of clean.matchAll(/void\s+to_json\s*\(\s*nlohmann::json&\s*\w+\s*,\s*const\s+(\w+)&\s*\w+\s*\)\s*\{([\s\S]*?)\n\}/g)) {
      const fields = [...m[2].matchAll(/\{\s*"(\w+)"\s*,/g)].map((f) => f[1]);
      if (fields.length) records.set(m[1], { fields });
    }
  }
  for (const [name, record] of records) record.types = structBodies.get(name) ?? {};
  return records;
}

// ---------------------------------------------------------------- the page's side

/** bridge.ts: {api: Map(name -> {params: [type], result}), records: Map(name -> Map(field -> type)), aliases}. */
export function parseBridge(text) {
  const clean = stripComments(text);
  const aliases = new Map();
  for (const m of clean.matchAll(/^export type (\w+)\s*=\s*([^;]+);/gm)) aliases.set(m[1], m[2].trim());
  const interfaces = new Map();
  for (const m of clean.matchAll(/^export interface (\w+)\s*\{([\s\S]*?)^\}/gm)) interfaces.set(m[1], m[2]);
  const api = new Map();
  for (const line of (interfaces.get('Api') ?? '').split('\n')) {
    const m = line.match(/^\s*(\w+)\s*\((.*)\)\s*:\s*Promise<(.+)>\s*;\s*$/);
    if (!m) continue;
    const params = topLevelSplit(m[2]).map((p) => p.replace(/^\w+\??\s*:\s*/, ''));
    api.set(m[1], { params, result: m[3].trim() });
  }
  const records = new Map();
  for (const [name, body] of interfaces) {
    if (name === 'Api' || name === 'BridgeEvents') continue;
    const fields = new Map();
    for (const line of body.split('\n')) {
      const m = line.match(/^\s*(\w+)\??\s*:\s*(.+?);\s*$/);
      if (m) fields.set(m[1], m[2]);
    }
    records.set(name, fields);
  }
  return { api, records, aliases };
}

/** A TypeScript type as a wire type (nullability dropped: the back end may send an empty list as null). */
export function tsType(text, aliases) {
  let t = text.trim();
  const alts = topLevelUnion(t).filter((a) => a !== 'null' && a !== 'undefined');
  if (alts.length === 0) return { kind: 'null' };
  if (alts.length > 1 && alts.every((a) => /^'.*'$/.test(a))) return { kind: 'string' };
  if (alts.length !== 1) return { kind: 'unknown', text };
  t = alts[0];
  if (/^'.*'$/.test(t) || t === 'string') return { kind: 'string' };
  if (t === 'number') return { kind: 'number' };
  if (t === 'boolean') return { kind: 'boolean' };
  if (t === 'null' || t === 'void') return { kind: 'null' };
  if (t.endsWith('[]')) return { kind: 'list', of: tsType(t.slice(0, -2).replace(/^\((.*)\)$/, '$1'), aliases) };
  if (aliases.has(t)) return tsType(aliases.get(t), aliases);
  if (/^\w+$/.test(t)) return { kind: 'record', name: t };
  return { kind: 'unknown', text };
}

function topLevelUnion(text) {
  const parts = [];
  let depth = 0;
  let start = 0;
  let quote = false;
  for (let i = 0; i < text.length; i++) {
    const c = text[i];
    if (c === "'") quote = !quote;
    if (quote) continue;
    if (c === '<' || c === '(' || c === '[') depth++;
    else if (c === '>' || c === ')' || c === ']') depth--;
    else if (c === '|' && depth === 0) {
      parts.push(text.slice(start, i).trim());
      start = i + 1;
    }
  }
  parts.push(text.slice(start).trim());
  return parts.filter(Boolean);
}

// ---------------------------------------------------------------- comparison

const show = (t) => (t.kind === 'list' ? `${show(t.of)}[]` : t.kind === 'record' ? t.name : t.kind === 'unknown' ? `? ${t.text}` : t.kind);

/**
 * The mismatches between the back end's texts and bridge.ts, one line each.
 * input: {bindings: text of bindings.cpp, appHeader: text of app.h,
 *         headers: texts of the back end's headers and sources, bridge: text of bridge.ts}
 */
export function compareWire({ bindings, appHeader, headers, bridge }) {
  const problems = [];
  const bound = parseBindings(bindings);
  const records = parseRecords(headers);
  const page = parseBridge(bridge);
  const seenPairs = new Set();

  const compareTypes = (cpp, ts, where) => {
    if (cpp.kind === 'unknown') {
      problems.push(`${where}: the C++ type "${cpp.text.trim()}" has no wire form this check knows`);
      return;
    }
    if (ts.kind === 'unknown') {
      problems.push(`${where}: the bridge.ts type "${ts.text}" has no wire form this check knows`);
      return;
    }
    if (cpp.kind !== ts.kind) {
      problems.push(`${where}: the back end sends ${show(cpp)}, bridge.ts says ${show(ts)}`);
      return;
    }
    if (cpp.kind === 'list') compareTypes(cpp.of, ts.of, `${where}[]`);
    if (cpp.kind === 'record') compareRecords(cpp.name, ts.name, where);
  };

  const compareRecords = (cppName, tsName, where) => {
    const key = `${cppName}=${tsName}`;
    if (seenPairs.has(key)) return;
    seenPairs.add(key);
    const record = records.get(cppName);
    const fields = page.records.get(tsName);
    if (!record) {
      problems.push(`${where}: ${cppName} is not a record the back end writes as JSON`);
      return;
    }
    if (!fields) {
      problems.push(`${where}: bridge.ts declares no interface ${tsName}`);
      return;
    }
    for (const f of record.fields) {
      if (!fields.has(f)) {
        problems.push(`${tsName} (${cppName}): field ${f} is sent but not declared in bridge.ts`);
        continue;
      }
      const type = record.types[f];
      if (type !== undefined) compareTypes(cppType(type), tsType(fields.get(f), page.aliases), `${tsName}.${f}`);
    }
    for (const f of fields.keys()) {
      if (!record.fields.includes(f)) problems.push(`${tsName} (${cppName}): field ${f} is declared in bridge.ts but never sent`);
    }
  };

  const boundNames = new Set();
  for (const b of bound) {
    boundNames.add(b.name);
    const decl = parseMember(appHeader, b.member);
    if (!decl) {
      problems.push(`${b.name}: App::${b.member} is not declared in app/app.h`);
      continue;
    }
    const declared = page.api.get(b.name);
    if (!declared) {
      problems.push(`${b.name}: bound in bindings.cpp but not declared in bridge.ts's Api`);
      continue;
    }
    if (declared.params.length !== decl.params.length) {
      problems.push(`${b.name}: takes ${decl.params.length} argument(s), bridge.ts declares ${declared.params.length}`);
    } else {
      decl.params.forEach((p, i) => compareTypes(cppType(p), tsType(declared.params[i], page.aliases), `${b.name} argument ${i + 1}`));
    }
    compareTypes(cppType(decl.result), tsType(declared.result, page.aliases), `${b.name} result`);
  }
  for (const name of page.api.keys()) {
    if (!boundNames.has(name)) problems.push(`${name}: declared in bridge.ts's Api but not bound in bindings.cpp`);
  }
  return problems;
}

function* sourceFiles(dir) {
  for (const entry of readdirSync(dir, { withFileTypes: true })) {
    const path = join(dir, entry.name);
    if (entry.isDirectory()) yield* sourceFiles(path);
    else if (/\.(h|cpp)$/.test(entry.name)) yield path;
  }
}

/** The texts compareWire reads, from a source tree. */
export function readTree(root) {
  return {
    bindings: readFileSync(join(root, 'src/app/bindings.cpp'), 'utf8'),
    appHeader: readFileSync(join(root, 'src/app/app.h'), 'utf8'),
    headers: [...sourceFiles(join(root, 'src'))].map((p) => readFileSync(p, 'utf8')),
    bridge: readFileSync(join(root, 'frontend/src/bridge.ts'), 'utf8'),
  };
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  const root = process.argv[2] ?? join(dirname(fileURLToPath(import.meta.url)), '..');
  const problems = compareWire(readTree(root));
  for (const p of problems) console.log(p);
  process.exit(problems.length ? 1 : 0);
}
