// The document panel's excerpt: long documents open on their first lines.

export const EXCERPT_LINES = 8;
export const EXCERPT_CHARS = 600;

// The first EXCERPT_LINES lines when the text has more lines than that or more
// than EXCERPT_CHARS characters; null when the text is shown whole.
export function excerptOf(text) {
  const value = String(text ?? '');
  const lines = value.split('\n');
  if (lines.length <= EXCERPT_LINES && value.length <= EXCERPT_CHARS) return null;
  return lines.slice(0, EXCERPT_LINES).join('\n');
}
