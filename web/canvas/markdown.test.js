import { test } from 'node:test';
import assert from 'node:assert/strict';
import { toMarkdown } from './markdown.js';

const text = (value, ...marks) => ({ type: 'text', text: value, ...(marks.length ? { marks } : {}) });
const p = (...content) => ({ type: 'paragraph', content });
const doc = (...content) => ({ type: 'doc', content });
const item = (...content) => ({ type: 'listItem', content });

test('blocks and marks are written as markdown', () => {
  const cases = [
    ['heading and paragraph', doc({ type: 'heading', attrs: { level: 2 }, content: [text('Plan')] }, p(text('go'))), '## Plan\n\ngo'],
    ['marks', doc(p(text('a '), text('bold', { type: 'bold' }), text(' '), text('it', { type: 'italic' }), text(' '),
      text('gone', { type: 'strike' }), text(' '), text('x()', { type: 'code' }))), 'a **bold** _it_ ~~gone~~ `x()`'],
    ['white space stays outside the delimiters', doc(p(text('a'), text(' b ', { type: 'bold' }), text('c'))), 'a **b** c'],
    ['adjacent runs with one mark set merge', doc(p(text('ab', { type: 'bold' }), text('cd', { type: 'bold' }))), '**abcd**'],
    ['link', doc(p(text('site', { type: 'link', attrs: { href: 'https://x.test/a b' } }))), '[site](https://x.test/a%20b)'],
    ['markup characters in text are escaped', doc(p(text('2*3 _x_ [y] <b>'))), '2\\*3 \\_x\\_ \\[y\\] \\<b\\>'],
    ['line-start markers are escaped', doc(p(text('# not a heading')), p(text('1. not a list')), p(text('- no'))),
      '\\# not a heading\n\n1\\. not a list\n\n\\- no'],
    ['code with a backtick', doc(p(text('a`b', { type: 'code' }))), '``a`b``'],
    ['hard break', doc(p(text('one'), { type: 'hardBreak' }, text('two'))), 'one\\\ntwo'],
    ['tight lists, nested and numbered', doc(
      { type: 'bulletList', content: [item(p(text('a')), { type: 'bulletList', content: [item(p(text('a1')))] }), item(p(text('b')))] },
      { type: 'orderedList', attrs: { start: 3 }, content: [item(p(text('c'))), item(p(text('d')))] }),
    '- a\n  - a1\n- b\n\n3. c\n4. d'],
    ['quote, code block and rule', doc({ type: 'blockquote', content: [p(text('q1')), p(text('q2'))] },
      { type: 'codeBlock', attrs: { language: 'js' }, content: [text('let a = 1;\n*b*')] }, { type: 'horizontalRule' }),
    '> q1\n>\n> q2\n\n```js\nlet a = 1;\n*b*\n```\n\n---'],
    ['empty document', doc(p()), ''],
  ];
  for (const [label, input, expected] of cases) assert.equal(toMarkdown(input), expected, label);
});
