// Fails when a file of src/ includes one of a layer above its own
// (tools/include-layers.mjs). Run: node tools/check-include-layers.mjs
import { readdirSync, readFileSync, statSync } from 'node:fs';
import { join, relative } from 'node:path';
import { upwardIncludes } from './include-layers.mjs';

const root = new URL('../src/', import.meta.url).pathname;
const files = {};
const walk = (dir) => {
  for (const name of readdirSync(dir)) {
    const path = join(dir, name);
    if (statSync(path).isDirectory()) walk(path);
    else if (/\.(cpp|hpp)$/.test(name)) files[relative(root, path)] = readFileSync(path, 'utf8');
  }
};
walk(root);
const found = upwardIncludes(files);
for (const { path, included, why } of found) console.error(`src/${path}: includes "${included}": ${why}`);
if (found.length) process.exit(1);
console.log(`include layers: ${Object.keys(files).length} files, no include upward`);
