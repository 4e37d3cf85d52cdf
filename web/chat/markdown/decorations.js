// Markdown post-processing on plain text: "@name" mentions and "[canvas:N]"
// references, found in a text node's value and returned as segments.
const DECORATION_RE = /@\w+|\[canvas:(\d+)\]/g;

export function hasDecorations(text) {
  DECORATION_RE.lastIndex = 0;
  return DECORATION_RE.test(String(text));
}

// The text cut into { text }, { mention } and { canvasId } segments, in order.
export function splitDecorations(text) {
  const value = String(text);
  const segments = [];
  let last = 0;
  for (const m of value.matchAll(DECORATION_RE)) {
    if (m.index > last) segments.push({ text: value.slice(last, m.index) });
    segments.push(m[1] !== undefined ? { canvasId: m[1] } : { mention: m[0] });
    last = m.index + m[0].length;
  }
  if (last < value.length) segments.push({ text: value.slice(last) });
  return segments;
}
