// A message's markdown as one line of plain text, for previews (pinned
// messages, search results). Only markup goes: emphasis markers that open
// and close a span, code fences and backticks around code, link syntax
// (the link text stays), heading, quote and list markers. Characters inside
// words (snake_case, 2*3*4) and inside code stay as they are.
const FENCE = /^\s{0,3}(```|~~~)[^\n]*$/gm;
const LINK = /!?\[([^\]]*)\]\([^)\s]*(?:\s+"[^"]*")?\)/g;
const LINE_MARKERS = /^\s{0,3}(#{1,6}\s+|>\s?|[-*+]\s+|\d+[.)]\s+)/gm;
const CODE = /(`+)([^`]|[^`][\s\S]*?[^`])\1(?!`)/g;
// A marker run that opens after a non-word character (or the start) and
// closes before one (or the end), around text that does not start or end
// with a space.
const EMPHASIS = /(^|[^\w*~])(\*\*|__|~~|\*|_)(?=\S)([\s\S]*?\S)\2(?=$|[^\w*~])/g;

// Stands in for a code span while the emphasis markers go.
const CODE_MARK = '\uE000';

export function plainText(markdown) {
  let text = String(markdown == null ? '' : markdown).replace(FENCE, '').split(CODE_MARK).join('');
  const codes = [];
  text = text.replace(CODE, (match, ticks, inner) => {
    codes.push(inner.trim() === '' ? inner : inner.replace(/^ (.*) $/s, '$1'));
    return CODE_MARK + (codes.length - 1) + CODE_MARK;
  });
  text = text.replace(LINK, '$1').replace(LINE_MARKERS, '');
  for (let previous = null; previous !== text;) {
    previous = text;
    text = text.replace(EMPHASIS, '$1$3');
  }
  text = text.split(CODE_MARK).map((part, i) => (i % 2 === 1 ? codes[Number(part)] : part)).join('');
  return text.replace(/\s+/g, ' ').trim();
}
