#!/usr/bin/env node
// Builds js/vendor/collab-editor.min.js from web/collab-editor/entry.js and
// writes the licence texts of every package that ends up inside the bundle.
//
// usage: build-editor-bundle.mjs <entry.js> <out.js> <licences.txt>
import { build } from 'esbuild';
import { readFileSync, readdirSync, writeFileSync } from 'node:fs';
import path from 'node:path';

const [entry, outfile, licenceFile] = process.argv.slice(2);
if (!entry || !outfile || !licenceFile) {
  console.error('usage: build-editor-bundle.mjs <entry.js> <out.js> <licences.txt>');
  process.exit(2);
}

const result = await build({
  entryPoints: [entry],
  outfile,
  bundle: true,
  minify: true,
  format: 'iife',
  globalName: 'CollabEditor',
  target: ['es2020'],
  platform: 'browser',
  legalComments: 'none',
  metafile: true,
  logLevel: 'warning',
});

// The package directory of each bundled input: the part up to and including
// the package name after the last node_modules/ (scoped names have two parts).
const packageDirs = new Set();
for (const input of Object.keys(result.metafile.inputs)) {
  const parts = input.split('/');
  const at = parts.lastIndexOf('node_modules');
  if (at < 0) continue;
  const nameLength = parts[at + 1].startsWith('@') ? 2 : 1;
  packageDirs.add(parts.slice(0, at + 1 + nameLength).join('/'));
}

const sections = [];
for (const dir of [...packageDirs].sort()) {
  const manifest = JSON.parse(readFileSync(path.join(dir, 'package.json'), 'utf8'));
  const licence = readdirSync(dir).find((name) => /^(licen[cs]e|copying)(\.|$)/i.test(name));
  const text = licence ? readFileSync(path.join(dir, licence), 'utf8').trim() : `License: ${manifest.license}`;
  sections.push(`${manifest.name} ${manifest.version}\n${'-'.repeat(40)}\n${text}\n`);
}
writeFileSync(licenceFile, `Packages bundled into collab-editor.min.js\n\n${sections.join('\n')}`);
