import assert from 'node:assert/strict';
import { test } from 'node:test';
import { layerOf, upwardIncludes } from './include-layers.mjs';

test('an include upward or out of every layer is found; sideways and downward pass', () => {
  const files = {
    'routes/a.cpp': '#include "routes/a.hpp"\n#include "http/b.hpp"\n#include "text.hpp"\n#include <vector>\n',
    'routes/a.hpp': '',
    'http/b.hpp': '#include "routes/a.hpp"\n  #  include "net/c.hpp"\n',
    'net/c.hpp': '#include "generated/version.hpp"\n',
    'text.hpp': '#include "stray/d.hpp"\n',
    'stray/d.hpp': '',
  };
  assert.deepEqual(upwardIncludes(files).map(({ path, included }) => `${path} -> ${included}`), [
    'http/b.hpp -> routes/a.hpp',
    'text.hpp -> stray/d.hpp',
  ]);
});

test('a path belongs to the first layer whose prefix it has', () => {
  assert.equal(layerOf('main.cpp'), 0);
  assert.ok(layerOf('events.cpp') < layerOf('http/router.cpp'));
  assert.ok(layerOf('http/router.cpp') < layerOf('settings_table.cpp'));
  assert.equal(layerOf('unknown/x.hpp'), -1);
});
