// The layers of src/, top to bottom, and the rule between them: a file
// includes only files of its own layer or below, never one above (the C++
// side of what ESLint's import rules hold for web/). A path belongs to the
// first layer with a prefix it starts with.
export const LAYERS = [
  { name: 'start-up', prefixes: ['main.cpp', 'graceful_stop.'] },
  { name: 'routes', prefixes: ['routes/'] },
  { name: 'live, backend, events reader', prefixes: ['live/', 'backend/', 'event_subscriber/'] },
  {
    name: 'shared state, pages',
    prefixes: ['app_state.', 'assets.', 'templates.', 'embedded_files.', 'page_script_hashes.', 'static_tag.'],
  },
  { name: 'sessions', prefixes: ['sessions/'] },
  { name: 'events', prefixes: ['events/'] },
  { name: 'http', prefixes: ['http/'] },
  { name: 'net', prefixes: ['net/'] },
  { name: 'config', prefixes: ['config/'] },
  // The precompiled header and the one file that compiles Asio and Beast include only libraries.
  { name: 'base', prefixes: ['base/', 'pch.', 'boost_impl.'] },
];

// The layer's index of a path relative to src/, or -1 for none.
export const layerOf = (path) => LAYERS.findIndex((layer) => layer.prefixes.some((prefix) => path.startsWith(prefix)));

// The project includes of a source text: `#include "x"`.
export const includesOf = (text) => [...text.matchAll(/^\s*#\s*include\s+"([^"]+)"/gm)].map((match) => match[1]);

// Every include of `files` ({ path: text }, paths relative to src/) that points
// upward or to a path of no layer; includes of files outside src/ (generated
// headers, libs/) are not ours to order.
export const upwardIncludes = (files) => {
  const found = [];
  for (const [path, text] of Object.entries(files)) {
    const from = layerOf(path);
    for (const included of includesOf(text)) {
      if (!(included in files)) continue;
      const to = layerOf(included);
      if (from < 0 || to < 0) found.push({ path, included, why: 'in no layer' });
      else if (to < from) found.push({ path, included, why: `${LAYERS[from].name} includes ${LAYERS[to].name}, above it` });
    }
  }
  return found;
};
