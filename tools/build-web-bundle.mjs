#!/usr/bin/env node
// Bundles one browser entry (an ES module and what it imports) into a plain
// IIFE script, and writes the licence texts of every npm package inside it.
//
// usage: build-web-bundle.mjs <entry.js> <out.js> <licences.txt> [--global NAME] [--minify]
//
// Without --global the entry publishes its own globals (window.X = ...).
// The service's own page scripts are not minified, so they stay readable in
// the browser; the vendored editor bundle is.
import { build } from 'esbuild';
import { readFileSync, readdirSync, writeFileSync } from 'node:fs';
import path from 'node:path';

const args = process.argv.slice(2);
const positional = [];
let globalName;
let minify = false;
for (let i = 0; i < args.length; i++) {
  if (args[i] === '--global') globalName = args[++i];
  else if (args[i] === '--minify') minify = true;
  else positional.push(args[i]);
}
const [entry, outfile, licenceFile] = positional;
if (!entry || !outfile || !licenceFile || positional.length !== 3) {
  console.error('usage: build-web-bundle.mjs <entry.js> <out.js> <licences.txt> [--global NAME] [--minify]');
  process.exit(2);
}

const result = await build({
  entryPoints: [entry],
  outfile,
  bundle: true,
  minify,
  format: 'iife',
  ...(globalName ? { globalName } : {}),
  target: ['es2020'],
  platform: 'browser',
  legalComments: minify ? 'none' : 'inline',
  ...(minify ? {} : { charset: 'utf8' }),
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
const heading = `Packages bundled into ${path.basename(outfile)}`;
writeFileSync(licenceFile, sections.length ? `${heading}\n\n${sections.join('\n')}` : `${heading}: none\n`);
