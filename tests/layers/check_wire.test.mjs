// The wire check of scripts/check-wire.mjs: the real tree agrees with
// bridge.ts, and each kind of disagreement, made in a copy of the real texts,
// is named; a method added on both sides in agreement passes.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { join, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import { compareWire, readTree } from '../../scripts/check-wire.mjs';

const root = join(dirname(fileURLToPath(import.meta.url)), '..', '..');
const real = readTree(root);

// A copy of the real texts with one replacement made in one of them; the
// replacement must happen, or the case would test nothing.
function mutated(part, from, to) {
  const copy = { ...real, headers: [...real.headers] };
  const replace = (text) => {
    assert.ok(text.includes(from), `the real ${part} has no "${from}"`);
    return text.replace(from, to);
  };
  if (part === 'headers') {
    const i = copy.headers.findIndex((h) => h.includes(from));
    assert.ok(i >= 0, `no header has "${from}"`);
    copy.headers[i] = replace(copy.headers[i]);
  } else {
    copy[part] = replace(copy[part]);
  }
  return copy;
}

test('the real tree agrees with bridge.ts', () => {
  assert.deepEqual(compareWire(real), []);
});

test('the wire check names each disagreement', async (t) => {
  const cases = [
    {
      name: 'a record field spelt differently in bridge.ts',
      texts: mutated('bridge', '  Summary: string;\n  Problems: string[] | null;\n  /** Exactly', '  Sumary: string;\n  Problems: string[] | null;\n  /** Exactly'),
      expect: [
        'DeleteResult (DeleteResult): field Summary is sent but not declared in bridge.ts',
        'DeleteResult (DeleteResult): field Sumary is declared in bridge.ts but never sent',
      ],
    },
    {
      name: 'a field of a nested record no longer sent',
      texts: mutated('headers', 'FileCreatedStr,', ''),
      expect: ['DBDupeFile (DBDupeFile): field FileCreatedStr is declared in bridge.ts but never sent'],
    },
    {
      name: 'a field whose type differs',
      texts: mutated('bridge', '  Truncated: boolean;', '  Truncated: number;'),
      expect: ['SearchResponse.Truncated: the back end sends boolean, bridge.ts says number'],
    },
    {
      name: 'a bound method missing from Api',
      texts: mutated('bridge', '  LoadHelp(): Promise<string>;\n', ''),
      expect: ["LoadHelp: bound in bindings.cpp but not declared in bridge.ts's Api"],
    },
    {
      name: 'a method declared in Api but not bound',
      texts: mutated('bindings', 'b.bind("GetVersion", app, &App::GetVersion);', ''),
      expect: ["GetVersion: declared in bridge.ts's Api but not bound in bindings.cpp"],
    },
    {
      name: 'an argument left out',
      texts: mutated('bridge', 'removeMissing: boolean, hashNow: boolean)', 'removeMissing: boolean)'),
      expect: ['StartScan: takes 3 argument(s), bridge.ts declares 2'],
    },
    {
      name: 'an argument of another type',
      texts: mutated('bridge', 'query: string, regex: boolean', 'query: string, regex: string'),
      expect: ['SearchDB argument 3: the back end sends boolean, bridge.ts says string'],
    },
    {
      name: 'a list of numbers declared as texts',
      texts: mutated('bridge', 'RestoreFromQuarantine(ids: number[]', 'RestoreFromQuarantine(ids: string[]'),
      expect: ['RestoreFromQuarantine argument 1[]: the back end sends number, bridge.ts says string'],
    },
    {
      name: 'a result of another type',
      texts: mutated('bridge', 'FileExists(path: string): Promise<boolean>;', 'FileExists(path: string): Promise<string>;'),
      expect: ['FileExists result: the back end sends boolean, bridge.ts says string'],
    },
  ];
  for (const c of cases) {
    await t.test(c.name, () => assert.deepEqual(compareWire(c.texts), c.expect));
  }
});

test('a method added on both sides in agreement passes', () => {
  let texts = mutated('bindings', '  b.bind("LoadHelp", app, &App::LoadHelp);',
    '  b.bind("LoadHelp", app, &App::LoadHelp);\n  b.bind("FindPairings", app, &App::FindPairings, 1);');
  texts = { ...texts, appHeader: texts.appHeader.replace('  std::string LoadHelp();',
    '  std::string LoadHelp();\n  Result<PairingResult> FindPairings(const std::string& dbPath,\n                                   int64_t distance);') };
  texts.headers = [...texts.headers,
    'struct PairingResult {\n  std::vector<std::vector<std::string>> Groups;\n  std::string Error;\n};\nDORVANE_JSON_TYPE(PairingResult, Groups, Error)\n'];
  texts.bridge = texts.bridge.replace('  LoadHelp(): Promise<string>;',
    '  LoadHelp(): Promise<string>;\n  FindPairings(dbPath: string, distance: number): Promise<Pairings>;')
    .replace('export interface Api {', 'export interface Pairings {\n  Groups: string[][] | null;\n  Error: string;\n}\n\nexport interface Api {');
  assert.deepEqual(compareWire(texts), []);
  // ...and the same addition with a field missing on the page's side fails.
  const short = { ...texts, bridge: texts.bridge.replace('  Groups: string[][] | null;\n', '') };
  assert.deepEqual(compareWire(short), ['Pairings (PairingResult): field Groups is sent but not declared in bridge.ts']);
});
