import assert from 'node:assert/strict';
import { test } from 'node:test';
import { layerOf, upwardIncludes } from './include-layers.mjs';

test('an include upward or out of every layer is found; sideways and downward pass', () => {
  const files = {
    'routes/a.cpp': '#include "routes/a.hpp"\n#include "http/b.hpp"\n#include "base/text.hpp"\n#include <vector>\n',
    'routes/a.hpp': '',
    'http/b.hpp': '#include "routes/a.hpp"\n  #  include "net/c.hpp"\n',
    'net/c.hpp': '#include "generated/version.hpp"\n',
    'base/text.hpp': '#include "stray/d.hpp"\n',
    'stray/d.hpp': '',
  };
  assert.deepEqual(upwardIncludes(files).map(({ path, included }) => `${path} -> ${included}`), [
    'http/b.hpp -> routes/a.hpp',
    'base/text.hpp -> stray/d.hpp',
  ]);
});

test('a path belongs to the first layer whose prefix it has', () => {
  assert.equal(layerOf('main.cpp'), 0);
  assert.ok(layerOf('sessions/user_session.cpp') < layerOf('events/decode.cpp'));
  assert.ok(layerOf('events/decode.cpp') < layerOf('http/router.cpp'));
  assert.ok(layerOf('http/router.cpp') < layerOf('config/settings_table.cpp'));
  assert.ok(layerOf('config/settings.hpp') < layerOf('base/text.hpp'));
  assert.equal(layerOf('unknown/x.hpp'), -1);
});
