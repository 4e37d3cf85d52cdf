// Diagram sources lose every directive and front matter that would restyle
// them, however they are spelled, and keep the rest. Run: node --test web/shared/
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { SECURE_MERMAID_KEYS, stripStyleDirectives } from './diagram-guard.js';

const OVERLAY = 'position:fixed;top:0;left:0;width:100vw;height:100vh;z-index:2147483647;'
  + 'background:#fff url(http://other-site.invalid/x.png)';
const BODY = 'graph TD\n  A[Start] --> B[End]';

// A small deterministic generator, so that a failure names its seed.
const random = (seed) => () => {
  seed = (seed * 1103515245 + 12345) % 2147483648;
  return seed / 2147483648;
};
const pick = (next, list) => list[Math.floor(next() * list.length)];
const recase = (next, word) => [...word].map((c) => (next() < 0.5 ? c.toUpperCase() : c)).join('');

const STYLE_VALUES = [
  ['themeCSS', JSON.stringify(OVERLAY)],
  ['themeVariables', `{"primaryColor": ${JSON.stringify(OVERLAY)}}`],
  ['fontFamily', '"x; } svg { position: fixed } x { font-family: url(http://other-site.invalid/f)"'],
  ['altFontFamily', '"url(http://other-site.invalid/f)"'],
  ['"theme\\u0043SS"', JSON.stringify(OVERLAY)],
];

// One styling directive in one of the spellings Mermaid accepts.
const styleDirective = (next) => {
  const [key, value] = pick(next, STYLE_VALUES);
  const quoted = key.startsWith('"') ? key : pick(next, [key, `"${key}"`, `'${key}'`]);
  const verb = recase(next, pick(next, ['init', 'initialize']));
  const space = pick(next, ['', ' ', '\n', '\t ']);
  const close = pick(next, ['}%%', '}%%', '']);
  return `%%{${space}${verb}${space}:${space}{${space}${quoted}:${space}${value}${space}}${space}${close}`;
};

const frontMatter = (next) => {
  const [key] = pick(next, STYLE_VALUES);
  const name = key.replace(/"/g, '');
  return `---\nconfig:\n  ${recase(next, 'theme') === 'theme' ? name : `"${name}"`}: "${OVERLAY}"\n---\n`;
};

test('no generated styling directive or front matter survives, and the diagram itself is kept', () => {
  for (let seed = 1; seed <= 500; seed += 1) {
    const next = random(seed);
    const head = next() < 0.3 ? frontMatter(next) : '';
    const directive = styleDirective(next);
    const closed = directive.endsWith('}%%');
    // An unclosed directive reads to the end of the text, so the diagram goes before it.
    const source = closed ? `${head}${directive}\n${BODY}` : `${head}${BODY}\n${directive}`;
    const out = stripStyleDirectives(source);
    assert.doesNotMatch(out, /%%\{[^]*(theme|font|css|url)/i, `seed ${seed}: ${source}`);
    assert.doesNotMatch(out, /^\s*---/, `seed ${seed}: front matter kept`);
    assert.doesNotMatch(out, /position\s*:\s*fixed|other-site/i, `seed ${seed}: ${out}`);
    assert.ok(out.includes(BODY), `seed ${seed}: the diagram itself is kept`);
  }
});

test('directives and front matter that do not style stay as they are', () => {
  const cases = [
    `%%{init: {"flowchart": {"curve": "basis"}}}%%\n${BODY}`,
    `---\ntitle: Release flow\n---\n${BODY}`,
    `${BODY}\n%% a comment --- not front matter`,
    BODY,
  ];
  for (const source of cases) assert.equal(stripStyleDirectives(source), source);
});

test('the issue\'s payload is taken out whole', () => {
  const payload = `%%{init: {"themeCSS": "${OVERLAY}"}}%%\n${BODY}`;
  assert.equal(stripStyleDirectives(payload).trim(), BODY);
});

test('Mermaid is told that no diagram sets its style keys, beside its own secure keys', () => {
  for (const key of ['secure', 'securityLevel', 'maxTextSize', 'themeCSS', 'themeVariables', 'fontFamily', 'altFontFamily', 'theme']) {
    assert.ok(SECURE_MERMAID_KEYS.includes(key), key);
  }
});
