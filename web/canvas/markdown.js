// The canvas body is stored as markdown (as documents and messages are); the
// editor works on a rich-text tree. This writes the editor's JSON tree
// (Tiptap's starter kit: paragraphs, headings, lists, quotes, code, rules,
// line breaks; bold, italic, strike, code and link marks) back as markdown
// that marked reads into the same tree.

// Marks from the outside in; code is innermost since nothing nests in it.
const MARK_ORDER = ['link', 'bold', 'italic', 'strike', 'code'];
const WRAP = { bold: '**', italic: '_', strike: '~~' };

// Characters that would start markup inside a line; `&` only where it would
// start an entity ("&amp;" stays those five characters); addresses marked
// would turn into links (and take the escapes after them into the address).
const escapeText = (text) => text
  .replace(/[\\`*_[\]<>~|]|&(?=#?[a-z0-9]+;)/gi, '\\$&')
  .replace(/(https?|ftp)(?=:\/\/)|www(?=\.)/gi, '$&\\')
  .replace(/([\w.+-])@(?=[\w-])/g, '$1\\@');

// Markdown drops white space at either end of a line (and reads four leading
// spaces as code): the outermost space or tab goes as a character reference.
const SPACE_REF = { ' ': '&#32;', '\t': '&#9;' };
const keepEdgeSpace = (line) => line
  .replace(/^[ \t]/, (space) => SPACE_REF[space])
  .replace(/([^ \t])?([ \t])$/, (all, before, space) => (before || '') + SPACE_REF[space]);

// Text that would read as a block marker at the start of a line: a heading,
// a list item, a rule or a heading underline (after a hard break).
const escapeLineStart = (line) => line
  .replace(/^(?:#{1,6}|[-+])(?=[ \t]|$)/, '\\$&')
  .replace(/^(\d{1,9})([.)])(?=[ \t]|$)/, '$1\\$2')
  .replace(/^[-=][-= \t]*$/, '\\$&');

const escapeLine = (line) => keepEdgeSpace(/^[ \t]/.test(line) ? line : escapeLineStart(line));

// A heading's text ending in " #" would read as its closing sequence.
const escapeClosingHashes = (line) => line.replace(/(^|[ \t])(#+)$/, '$1\\$2');

// A fence longer than any run of backticks inside; a space pads the text where
// the fence would otherwise swallow a backtick or strip the text's own spaces.
const longestRun = (text) => Math.max(0, ...(text.match(/`+/g) || []).map((run) => run.length));

const codeSpan = (text) => {
  const fence = '`'.repeat(longestRun(text) + 1);
  const pad = /^`|`$/.test(text) || /^ [^]*[^ ][^]* $/.test(text) ? ' ' : '';
  return fence + pad + text + pad + fence;
};

const linkTarget = (href) => String(href || '').replace(/[()\s<>]/g, encodeURIComponent);

const markNames = (marks) => {
  const names = marks.map((m) => m.type);
  return MARK_ORDER.filter((name) => names.includes(name));
};

const sameMarks = (a, b) => JSON.stringify(a.marks || []) === JSON.stringify(b.marks || []);

// One run of text sharing its marks. White space stays outside emphasis
// delimiters, which markdown would not accept inside them; a code span keeps
// its own.
const markedRun = (text, marks) => {
  const names = markNames(marks);
  if (names.length === 0) return escapeText(text);
  const code = names.includes('code');
  const [, lead, core, trail] = code ? [text, '', text, ''] : /^(\s*)([\s\S]*?)(\s*)$/.exec(text);
  if (!core) return text;
  let out = code ? codeSpan(core) : escapeText(core);
  for (const name of [...names].reverse()) {
    if (name === 'link') {
      const link = marks.find((m) => m.type === 'link');
      out = '[' + out + '](' + linkTarget(link.attrs && link.attrs.href) + ')';
    } else if (WRAP[name]) {
      out = WRAP[name] + out + WRAP[name];
    }
  }
  return lead + out + trail;
};

// Inline content as lines. A hard break is a backslash at the end of a line,
// except where markdown would not read one: in a heading (a single line) and
// at the end of a block, where it goes as <br>.
const inline = (nodes, { oneLine = false } = {}) => {
  const list = nodes || [];
  let out = '';
  let run = null;
  const flush = () => {
    if (run) out += markedRun(run.text, run.marks);
    run = null;
  };
  list.forEach((node, i) => {
    if (node.type === 'text') {
      if (run && sameMarks(run, node)) run.text += node.text;
      else { flush(); run = { text: node.text || '', marks: node.marks || [] }; }
    } else if (node.type === 'hardBreak') {
      flush();
      out += oneLine || i === list.length - 1 ? '<br>' : '\\\n';
    } else {
      flush();
      out += inline(node.content, { oneLine });
    }
  });
  flush();
  return out.split('\n').map(escapeLine).join('\n');
};

const indentAfterFirst = (text, pad) =>
  text.split('\n').map((line, i) => (i === 0 || line === '' ? line : pad + line)).join('\n');

const listItems = (node, marker) => (node.content || []).map((item, i) => {
  const bullet = marker(i);
  return bullet + indentAfterFirst(blocks(item.content, true), ' '.repeat(bullet.length));
}).join('\n');

const block = (node) => {
  switch (node.type) {
    // An empty paragraph is a blank line the person sees; markdown would fold it away.
    case 'paragraph': return node.content && node.content.length ? inline(node.content) : '<p></p>';
    case 'heading': {
      const level = Math.min(Math.max(Number(node.attrs && node.attrs.level) || 1, 1), 6);
      return '#'.repeat(level) + ' ' + escapeClosingHashes(inline(node.content, { oneLine: true }));
    }
    case 'blockquote':
      return blocks(node.content).split('\n').map((line) => (line ? '> ' + line : '>')).join('\n');
    case 'codeBlock': {
      const text = (node.content || []).map((t) => t.text || '').join('');
      const fence = '`'.repeat(Math.max(3, longestRun(text) + 1));
      const language = String((node.attrs && node.attrs.language) || '').replace(/[^\w+-]/g, '');
      return fence + language + '\n' + text + '\n' + fence;
    }
    case 'horizontalRule': return '---';
    case 'bulletList': return listItems(node, () => '- ');
    case 'orderedList': {
      const start = Number(node.attrs && node.attrs.start) || 1;
      return listItems(node, (i) => (start + i) + '. ');
    }
    default: return node.content ? blocks(node.content) : inline([node]);
  }
};

// Blocks apart by a blank line; inside a list item a nested list follows its
// paragraph directly, so the list stays tight.
const blocks = (nodes, inItem) => (nodes || []).map((node, i) =>
  (i === 0 ? '' : inItem && /List$/.test(node.type) ? '\n' : '\n\n') + block(node)).join('');

const isEmptyParagraph = (node) => node.type === 'paragraph' && !(node.content && node.content.length);

// The empty paragraphs at the end (where the cursor waits) are left out.
export const toMarkdown = (doc) => {
  const content = [...((doc && doc.content) || [])];
  while (content.length && isEmptyParagraph(content.at(-1))) content.pop();
  return blocks(content).replace(/\s+$/, '');
};

// marked ends every code block with a newline; the editor, which reads white
// space as it is, would keep it as text and the block would grow on each save.
export const htmlForEditor = (html) => html.replace(/\n<\/code><\/pre>/g, '</code></pre>');
