// The include check of scripts/check-layers.mjs on small fixture trees: it must
// name the file and line of an upward include, of a cycle between two folders
// and of an include beside, and pass the real src/ tree.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { join, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import { checkLayers } from '../../scripts/check-layers.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const fixture = (name) => join(here, 'fixtures', name, 'src');

test('the include check', async (t) => {
  const cases = [
    {
      name: 'an upward include names its file and line',
      tree: 'upward',
      expect: ['scan/scanner.cpp:4: scan/ includes "app/app.h", which stands above it'],
      // app/app.h includes scan/, which is allowed, so the pair is also a cycle.
      cycle: 'app/ and scan/ include each other',
    },
    {
      name: 'two folders that include each other',
      tree: 'cycle',
      expect: ['find/dbcompare.h:2: find/ includes "safedelete/remaining.h", which stands above it'],
      cycle: 'find/ and safedelete/ include each other',
    },
    {
      name: 'a folder that includes one beside it',
      tree: 'beside',
      expect: ['platform/fs.h:2: platform/ includes "bridge/events.h", which stands beside it'],
    },
    {
      name: 'a folder without a place in the layers',
      tree: 'unplaced',
      expect: ['gadgets/x.cpp:1: folder "gadgets" has no place in the layers; add it to scripts/check-layers.mjs'],
    },
  ];
  for (const c of cases) {
    await t.test(c.name, () => {
      const problems = checkLayers(fixture(c.tree));
      for (const e of c.expect) assert.ok(problems.includes(e), `missing "${e}" in:\n${problems.join('\n')}`);
      const cycles = problems.filter((p) => p.includes('include each other'));
      if (c.cycle) {
        assert.equal(cycles.length, 1, problems.join('\n'));
        assert.match(cycles[0], /^[a-z]+\/[a-z_]+\.(h|cpp):\d+: /);
        assert.ok(cycles[0].includes(c.cycle), cycles[0]);
      } else {
        assert.deepEqual(cycles, []);
      }
      assert.equal(problems.length, c.expect.length + (c.cycle ? 1 : 0), problems.join('\n'));
    });
  }

  await t.test('the source tree follows the layers', () => {
    assert.deepEqual(checkLayers(join(here, '..', '..', 'src')), []);
  });
});
