#!/usr/bin/env node
// Makes the scoped style sheet for hosts that embed the chat client from the
// chat page's own inline style sheet, so the two cannot drift apart.
//
// usage: scope-css.mjs <page.html> <out.css>
//
// The page's first <style> element is the source. Every rule is scoped under
// the element `app` that the host wraps around the client's markup: page-wide
// selectors (:root, html, body) become `app` itself, every other selector is
// prefixed with "app ". The palette follows the host's theme: the light
// palette applies unless the root's theme is "dark".
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { dirname } from 'node:path';
import { fileURLToPath } from 'node:url';

const SCOPE = 'app';

// Selectors that mean the page itself, and what they become in the scope.
const PAGE_SELECTORS = new Map([
  [':root', SCOPE],
  ['html', SCOPE],
  ['body', SCOPE],
  ['[data-bs-theme="light"]', SCOPE],
  ['[data-bs-theme="dark"]', `[data-bs-theme="dark"] ${SCOPE}`],
]);

// Scopes one selector of a rule's selector list.
export function scopeSelector(selector) {
  const s = selector.trim();
  if (PAGE_SELECTORS.has(s)) return PAGE_SELECTORS.get(s);
  return `${SCOPE} ${s}`;
}

// Splits on the commas that are not inside parentheses or brackets.
function splitList(text) {
  const parts = [];
  let depth = 0, start = 0;
  for (let i = 0; i < text.length; i++) {
    const c = text[i];
    if (c === '(' || c === '[') depth++;
    else if (c === ')' || c === ']') depth--;
    else if (c === ',' && depth === 0) { parts.push(text.slice(start, i)); start = i + 1; }
  }
  parts.push(text.slice(start));
  return parts;
}

// The index just past the block that opens at `open` (a "{"), skipping
// strings and comments.
function blockEnd(css, open) {
  let depth = 0;
  for (let i = open; i < css.length; i++) {
    const c = css[i];
    if (c === '/' && css[i + 1] === '*') { i = css.indexOf('*/', i + 2) + 1; if (i === 0) break; continue; }
    if (c === '"' || c === "'") { i = stringEnd(css, i); continue; }
    if (c === '{') depth++;
    else if (c === '}' && --depth === 0) return i + 1;
  }
  throw new Error(`unclosed block at ${open}`);
}

function stringEnd(css, at) {
  const quote = css[at];
  for (let i = at + 1; i < css.length; i++) {
    if (css[i] === '\\') i++;
    else if (css[i] === quote) return i;
  }
  throw new Error(`unclosed string at ${at}`);
}

// The style sheet with every rule scoped; comments, declarations, keyframes
// and font faces are kept as they are, media and support blocks are scoped inside.
export function scopeStyleSheet(css) {
  let out = '';
  let i = 0;
  while (i < css.length) {
    const ws = /^\s*/.exec(css.slice(i))[0];
    out += ws;
    i += ws.length;
    if (i >= css.length) break;
    if (css.startsWith('/*', i)) {
      const end = css.indexOf('*/', i + 2);
      if (end === -1) throw new Error(`unclosed comment at ${i}`);
      out += css.slice(i, end + 2);
      i = end + 2;
      continue;
    }
    let open = i;
    while (open < css.length && css[open] !== '{' && css[open] !== ';') {
      if (css[open] === '"' || css[open] === "'") open = stringEnd(css, open);
      open++;
    }
    const prelude = css.slice(i, open).trim();
    if (css[open] === ';' || open >= css.length) {   // a statement at-rule (@import, @charset)
      out += css.slice(i, open + 1);
      i = open + 1;
      continue;
    }
    const end = blockEnd(css, open);
    if (/^@(media|supports|container|layer)\b/i.test(prelude)) {
      out += `${prelude} {${scopeStyleSheet(css.slice(open + 1, end - 1))}}`;
    } else if (prelude.startsWith('@')) {
      out += css.slice(i, end);
    } else {
      const selectors = [...new Set(splitList(prelude).map(scopeSelector))];
      out += `${selectors.join(', ')} ${css.slice(open, end)}`;
    }
    i = end;
  }
  return out;
}

// The text of the page's first <style> element.
export function pageStyleSheet(html) {
  const m = /<style\b[^>]*>([\s\S]*?)<\/style>/i.exec(html);
  if (!m) throw new Error('the page has no <style> element');
  return m[1];
}

const HEADER = `/*
 * The chat client's styles for hosts that embed it in a page of their own:
 * wrap the client's markup in an element <app>. Every rule is scoped under
 * it; the light palette applies unless the root's theme is "dark".
 *
 * Generated at build time from the chat page's inline style sheet
 * (templates/chat.html) by tools/scope-css.mjs: edit that, not this.
 */
app { display: block; }
`;

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  const [page, outfile] = process.argv.slice(2);
  if (!page || !outfile) {
    console.error('usage: scope-css.mjs <page.html> <out.css>');
    process.exit(2);
  }
  const scoped = scopeStyleSheet(pageStyleSheet(readFileSync(page, 'utf8')));
  mkdirSync(dirname(outfile), { recursive: true });
  writeFileSync(outfile, HEADER + scoped.replace(/^\n+/, '').replace(/^ {2}/gm, '') + '\n');
}
