// Text written as markdown must read back as the same text. The markdown is
// parsed by marked (what the canvas page uses) and its HTML read back the way
// the editor does: white space as is inside blocks, dropped between them.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { marked } from 'marked';
import { htmlForEditor, toMarkdown } from './markdown.js';

const text = (value, ...marks) => ({ type: 'text', text: value, ...(marks.length ? { marks } : {}) });
const br = { type: 'hardBreak' };
const p = (...content) => ({ type: 'paragraph', content });
const h = (level, ...content) => ({ type: 'heading', attrs: { level }, content });
const doc = (...content) => ({ type: 'doc', content });
const code = { type: 'code' };
const bold = { type: 'bold' };

// Only the references marked writes itself; any other would be decoded by the
// browser into a different text than the one written.
const REFS = { amp: '&', lt: '<', gt: '>', quot: '"', '#39': "'" };
const decode = (html) => html.replace(/&(#x[0-9a-f]+|#\d+|\w+);/gi, (all, name) => {
  if (name in REFS) return REFS[name];
  if (/^#x/i.test(name)) return String.fromCodePoint(parseInt(name.slice(2), 16));
  if (/^#/.test(name)) return String.fromCodePoint(Number(name.slice(1)));
  throw new Error(`the browser would read ${all} as one character`);
});

const BLOCKS = { p: 'paragraph', h1: 'heading', h2: 'heading', h3: 'heading', h4: 'heading', h5: 'heading', h6: 'heading',
  pre: 'codeBlock', blockquote: 'blockquote', ul: 'bulletList', ol: 'orderedList', li: 'listItem' };
const MARKS = { strong: 'bold', em: 'italic', del: 'strike', code: 'code', a: 'link' };

// marked's HTML as the editor's JSON tree (the tags and attributes marked writes).
const readBack = (html) => {
  const root = { type: 'doc', content: [] };
  const stack = [root];
  let marks = [];
  const top = () => stack[stack.length - 1];
  const addInline = (node) => {
    let parent = top();
    if (parent.type === 'listItem') { parent.content.push(p()); stack.push(parent.content.at(-1)); parent = top(); }
    const last = parent.content.at(-1);
    if (node.type === 'text' && last && last.type === 'text' && JSON.stringify(last.marks) === JSON.stringify(node.marks)) last.text += node.text;
    else parent.content.push(node);
  };
  for (const [, close, tag, attrs, raw] of html.matchAll(/<(\/?)(\w+)([^>]*)>|([^<]+)/g)) {
    if (raw !== undefined) {
      const inPre = top().type === 'codeBlock';
      if (!/^(paragraph|heading|codeBlock)$/.test(top().type) && !/\S/.test(raw)) continue;
      addInline({ type: 'text', text: decode(raw), ...(marks.length && !inPre ? { marks: [...marks] } : {}) });
    } else if (tag === 'br') addInline({ type: 'hardBreak' });
    else if (tag === 'hr') top().content.push({ type: 'horizontalRule' });
    else if (tag === 'code' && top().type === 'codeBlock') continue;
    else if (MARKS[tag]) {
      if (close) marks = marks.filter((m) => m.type !== MARKS[tag]);
      else marks.push(tag === 'a' ? { type: 'link', attrs: { href: decode(/href="([^"]*)"/.exec(attrs)[1]) } } : { type: MARKS[tag] });
    } else if (BLOCKS[tag] && close) {
      while (stack.pop().type !== BLOCKS[tag]);
    } else if (BLOCKS[tag]) {
      const node = { type: BLOCKS[tag], content: [] };
      if (node.type === 'heading') node.attrs = { level: Number(tag[1]) };
      top().content.push(node);
      stack.push(node);
    } else throw new Error(`unexpected tag <${tag}>`);
  }
  return root;
};

// What a person may type, each as it must come back.
const cases = [
  ['named and numeric references', doc(p(text('Tom &amp; Jerry &copy; 2026 &#169; &#xA9; & ; &x')))],
  ['a heading ending in #', doc(h(2, text('Issue #')), h(1, text('#')), h(3, text('C# and F# #1 ##')))],
  ['a rule as text', doc(p(text('---')), p(text('***')), p(text('___')), p(text('- - -')), p(text('=')))],
  ['heading underlines after a hard break', doc(p(text('title'), br, text('===')), p(text('title'), br, text('---')),
    p(text('a'), br, text('-')), p(text('a'), br, text('=  ')))],
  ['leading spaces and tabs', doc(p(text('    four')), p(text('\tone tab')), p(text('a'), br, text('    b'), br, text('\tc')),
    p(text(' x  y ')), p(text('   ')))],
  ['code spans with backticks and spaces', doc(p(text('a`b', code)), p(text('``x``', code)), p(text('`', code)),
    p(text(' pad ', code)), p(text('  ', code)), p(text('say '), text('&amp; \\n <b>', code), text(' ok')))],
  ['line-start markers', doc(p(text('# no')), p(text('1. no')), p(text('2) no')), p(text('- no')), p(text('+ no')),
    p(text('> no')), p(text('-')), p(text('+')), p(text('1.')), p(text('a'), br, text('# b'), br, text('3. c')))],
  ['markup characters', doc(p(text('2*3 _x_ [y](z) <b> `q` ~~s~~ a|b \\ \\* ![i](j) <http://x.test>')), p(text('see xhttp://y.test/a_b, www.z.test and a_b@c.test')))],
  ['empty paragraphs between others', doc(p(), p(text('a')), p(), p(), p(text('b')))],
  ['hard breaks at the edges and in a row', doc(p(br, text('a'), br, br, text('b'), br), h(2, text('one'), br, text('two')))],
  ['marks beside awkward text', doc(p(text('#', bold), text(' 1. '), text('x #', bold)), h(1, text('a '), text('#', bold)))],
  ['code blocks with fences and blank lines inside', doc({ type: 'codeBlock', content: [text('```\n````\n~~~')] },
    { type: 'codeBlock', content: [text('\n  a\n\n\tb')] })],
];

test('text comes back from its markdown unchanged', () => {
  for (const [label, input] of cases) {
    const markdown = toMarkdown(input);
    assert.deepEqual(readBack(htmlForEditor(marked.parse(markdown))), input, `${label}: ${JSON.stringify(markdown)}`);
  }
});

test('ordinary text stays readable', () => {
  const cases = [
    ['Tom & Jerry; 5 > 3 - a #1 hit.', 'Tom & Jerry; 5 \\> 3 - a #1 hit.'],
    ['Tom &amp; Jerry', 'Tom \\&amp; Jerry'],
    ['    four', '&#32;   four'],
    ['trailing ', 'trailing&#32;'],
    ['---', '\\---'],
  ];
  for (const [value, expected] of cases) assert.equal(toMarkdown(doc(p(text(value)))), expected, value);
  assert.equal(toMarkdown(doc(h(1, text('Issue #')))), '# Issue \\#');
});
