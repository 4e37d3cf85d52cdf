// The canvas body is stored as markdown (as documents and messages are); the
// editor works on a rich-text tree. This writes the editor's JSON tree
// (Tiptap's starter kit: paragraphs, headings, lists, quotes, code, rules,
// line breaks; bold, italic, strike, code and link marks) back as markdown
// that marked reads into the same tree.

// Marks from the outside in; code is innermost since nothing nests in it.
const MARK_ORDER = ['link', 'bold', 'italic', 'strike', 'code'];
const WRAP = { bold: '**', italic: '_', strike: '~~' };

// Characters that would start markup inside a line.
function escapeText(text) {
  return text.replace(/[\\`*_[\]<>~|]/g, '\\$&');
}

// Text that would read as a block marker at the start of a line.
function escapeLineStart(line) {
  return line.replace(/^(\s*)(#{1,6}(?=\s|$)|[-+](?=\s)|>|(\d+)([.)])(?=\s))/, (all, space, marker, digits, dot) => {
    return digits ? space + digits + '\\' + dot : space + '\\' + marker;
  });
}

function codeSpan(text) {
  const fence = text.includes('`') ? '``' : '`';
  const pad = fence === '``' || text.startsWith('`') || text.endsWith('`') ? ' ' : '';
  return fence + pad + text + pad + fence;
}

function linkTarget(href) {
  return String(href || '').replace(/[()\s<>]/g, encodeURIComponent);
}

function markNames(node) {
  const names = (node.marks || []).map((m) => { return m.type; });
  return MARK_ORDER.filter((name) => { return names.includes(name); });
}

function sameMarks(a, b) {
  return JSON.stringify(a.marks || []) === JSON.stringify(b.marks || []);
}

// One run of text sharing its marks: white space stays outside the delimiters,
// which markdown would not accept inside them.
function markedRun(text, marks) {
  const names = markNames({ marks });
  if (names.length === 0) return escapeText(text);
  const [, lead, core, trail] = /^(\s*)([\s\S]*?)(\s*)$/.exec(text);
  if (!core) return text;
  let out = names.includes('code') ? codeSpan(core) : escapeText(core);
  for (let i = names.length - 1; i >= 0; i--) {
    const name = names[i];
    if (name === 'link') {
      const link = marks.find((m) => { return m.type === 'link'; });
      out = '[' + out + '](' + linkTarget(link.attrs && link.attrs.href) + ')';
    } else if (WRAP[name]) {
      out = WRAP[name] + out + WRAP[name];
    }
  }
  return lead + out + trail;
}

function inline(nodes) {
  let out = '';
  let run = null;
  const flush = () => {
    if (run) out += markedRun(run.text, run.marks);
    run = null;
  };
  for (const node of nodes || []) {
    if (node.type === 'text') {
      if (run && sameMarks(run, node)) run.text += node.text;
      else { flush(); run = { text: node.text || '', marks: node.marks || [] }; }
    } else if (node.type === 'hardBreak') {
      flush();
      out += '\\\n';
    } else {
      flush();
      out += inline(node.content);
    }
  }
  flush();
  return out.split('\n').map(escapeLineStart).join('\n');
}

function indentAfterFirst(text, pad) {
  return text.split('\n').map((line, i) => { return i === 0 || line === '' ? line : pad + line; }).join('\n');
}

function listItems(node, marker) {
  return (node.content || []).map((item, i) => {
    const bullet = marker(i);
    return bullet + indentAfterFirst(blocks(item.content, true), ' '.repeat(bullet.length));
  }).join('\n');
}

function block(node) {
  switch (node.type) {
    case 'paragraph': return inline(node.content);
    case 'heading': {
      const level = Math.min(Math.max(Number(node.attrs && node.attrs.level) || 1, 1), 6);
      return '#'.repeat(level) + ' ' + inline(node.content);
    }
    case 'blockquote':
      return blocks(node.content).split('\n').map((line) => { return line ? '> ' + line : '>'; }).join('\n');
    case 'codeBlock': {
      const text = (node.content || []).map((t) => { return t.text || ''; }).join('');
      const fence = text.includes('```') ? '~~~~' : '```';
      const language = String((node.attrs && node.attrs.language) || '').replace(/[^\w+-]/g, '');
      return fence + language + '\n' + text + '\n' + fence;
    }
    case 'horizontalRule': return '---';
    case 'bulletList': return listItems(node, () => { return '- '; });
    case 'orderedList': {
      const start = Number(node.attrs && node.attrs.start) || 1;
      return listItems(node, (i) => { return (start + i) + '. '; });
    }
    default: return node.content ? blocks(node.content) : inline([node]);
  }
}

// Blocks apart by a blank line; inside a list item a nested list follows its
// paragraph directly, so the list stays tight.
function blocks(nodes, inItem) {
  let out = '';
  (nodes || []).forEach((node, i) => {
    if (i > 0) out += inItem && /List$/.test(node.type) ? '\n' : '\n\n';
    out += block(node);
  });
  return out;
}

export function toMarkdown(doc) {
  return blocks(doc && doc.content).replace(/\s+$/, '');
}
