// A message's markdown as one line of plain text, for previews (pinned
// messages, search results): no markup characters, links as their text.
export function plainText(markdown) {
  return String(markdown == null ? '' : markdown)
    .replace(/```[^\n]*\n?/g, '')
    .replace(/!?\[([^\]]*)\]\([^)]*\)/g, '$1')
    .replace(/^\s{0,3}(#{1,6}\s+|>\s?|[-*+]\s+|\d+\.\s+)/gm, '')
    .replace(/(\*\*|__|~~|[*_`])/g, '')
    .replace(/\s+/g, ' ')
    .trim();
}
