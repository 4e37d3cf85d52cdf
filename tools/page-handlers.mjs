#!/usr/bin/env node
// Moves a built page's inline event handlers (onclick="…") into one script
// at the end of its body, so that the page's Content-Security-Policy can
// allow scripts by their hashes alone. Each element keeps a numbered mark
// (data-vorn-on="click:3 input:4"); the script binds handler number 3 to the
// element's click once, as the page is parsed, and takes the mark away, so
// that markup added later (a message's text) cannot borrow a handler. A
// handler runs as an inline one did: `this` is the element, `event` the event,
// and the names it calls are the page's published globals.
//
// usage: page-handlers.mjs <in.html> <out.html>
import { readFileSync, writeFileSync } from 'node:fs';

const MARK = 'data-vorn-on';
// Script and style elements are left as they are: their text is no markup.
const RAW = /<(script|style)\b[^>]*>[\s\S]*?<\/\1\s*>/gi;
const TAG = /<[a-z][^<>]*>/gi;
const HANDLER = /\son([a-z]+)="([^"]*)"/g;

const binder = (handlers) => {
  const list = handlers.map((code) => `function (event) { ${code} }`).join(',\n  ');
  return `<script>
(function () {
  var handlers = [
  ${list}
  ];
  document.querySelectorAll('[${MARK}]').forEach(function (el) {
    el.getAttribute('${MARK}').split(' ').forEach(function (pair) {
      var at = pair.indexOf(':');
      el.addEventListener(pair.slice(0, at), handlers[Number(pair.slice(at + 1))]);
    });
    el.removeAttribute('${MARK}');
  });
})();
</script>`;
};

export const moveHandlers = (html) => {
  const handlers = [];
  const rewriteTag = (tag) => {
    const marks = [];
    const rest = tag.replace(HANDLER, (_, type, code) => {
      if (/[&{}]|<\/script/i.test(code)) throw new Error(`a handler the build cannot move: on${type}="${code}"`);
      let index = handlers.indexOf(code);
      if (index < 0) index = handlers.push(code) - 1;
      marks.push(`${type}:${index}`);
      return '';
    });
    return marks.length ? rest.replace(/^(<[a-z][\w-]*)/i, `$1 ${MARK}="${marks.join(' ')}"`) : tag;
  };
  let out = '';
  let last = 0;
  for (const raw of html.matchAll(RAW)) {
    out += html.slice(last, raw.index).replace(TAG, rewriteTag) + raw[0];
    last = raw.index + raw[0].length;
  }
  out += html.slice(last).replace(TAG, rewriteTag);
  if (handlers.length === 0) return out;
  const end = out.lastIndexOf('</body>');
  if (end < 0) throw new Error('the page has no </body> for its handlers');
  return `${out.slice(0, end)}${binder(handlers)}\n${out.slice(end)}`;
};

if (import.meta.url === `file://${process.argv[1]}`) {
  const [inFile, outFile] = process.argv.slice(2);
  if (!outFile) {
    console.error('usage: page-handlers.mjs <in.html> <out.html>');
    process.exit(2);
  }
  try {
    writeFileSync(outFile, moveHandlers(readFileSync(inFile, 'utf8')));
  } catch (error) {
    console.error(`${inFile}: ${error.message}`);
    process.exit(1);
  }
}
