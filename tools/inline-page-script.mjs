#!/usr/bin/env node
// Puts a built page script into its template as the page's inline script:
// the one element `<script data-inline></script>` becomes `<script>` with
// the script's text. The template engine reads "{{" as the start of a
// placeholder and the HTML parser ends a script at "</script", so a script
// holding either is refused rather than served broken.
//
// usage: inline-page-script.mjs <template.html> <script.js> <out.html>
import { readFileSync, writeFileSync } from 'node:fs';

export const MARKER = '<script data-inline></script>';

export const inlineScript = (template, script) => {
  const at = template.indexOf(MARKER);
  if (at < 0 || template.indexOf(MARKER, at + 1) >= 0) throw new Error(`the template needs exactly one ${MARKER}`);
  for (const [pattern, what] of [[/\{\{/, '"{{" (a template placeholder)'], [/<\/script|<!--/i, 'the end of a script element']]) {
    if (pattern.test(script)) throw new Error(`the script holds ${what}`);
  }
  return `${template.slice(0, at)}<script>\n${script.trimEnd()}\n</script>${template.slice(at + MARKER.length)}`;
};

if (import.meta.url === `file://${process.argv[1]}`) {
  const [templateFile, scriptFile, outFile] = process.argv.slice(2);
  if (!outFile) {
    console.error('usage: inline-page-script.mjs <template.html> <script.js> <out.html>');
    process.exit(2);
  }
  try {
    writeFileSync(outFile, inlineScript(readFileSync(templateFile, 'utf8'), readFileSync(scriptFile, 'utf8')));
  } catch (error) {
    console.error(`${templateFile}: ${error.message}`);
    process.exit(1);
  }
}
