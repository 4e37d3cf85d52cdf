// Two texts made from one base, put together line by line (node-diff3's
// three-way merge): what only one side changed is taken from that side;
// where both changed the same lines, both are kept, the person's own first,
// for them to settle by hand.
import { diff3Merge } from 'node-diff3';

const lines = (text) => String(text || '').split('\n');

// { text, conflicts }: the merged text and how many places both changed.
export function mergeTexts(base, mine, theirs) {
  let conflicts = 0;
  const out = [];
  for (const chunk of diff3Merge(lines(mine), lines(base), lines(theirs))) {
    if (chunk.ok) { out.push(...chunk.ok); continue; }
    conflicts += 1;
    const { a, b } = chunk.conflict;
    // Paragraphs stay apart in markdown: a blank line between the two sides.
    const apart = a.length > 0 && b.length > 0 && a[a.length - 1] !== '' && b[0] !== '';
    out.push(...a, ...(apart ? [''] : []), ...b);
  }
  return { text: out.join('\n'), conflicts };
}
