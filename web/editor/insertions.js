// The toolbar's insertions: the text put before and after the selection.
export const INSERTIONS = {
  bold: ['**', '**'],
  italic: ['_', '_'],
  code: ['`', '`'],
  codeblock: ['```\n', '\n```'],
  h1: ['# ', ''],
  h2: ['## ', ''],
  ul: ['- ', ''],
  ol: ['1. ', ''],
  quote: ['> ', ''],
  link: ['[', '](url)'],
  hr: ['\n---\n', ''],
};

// Where the caret goes after inserting `type` around an empty selection at
// `start`: between the pair, or (null) where the insertion left it.
export const caretAfter = (type, start) => {
  const pair = INSERTIONS[type];
  if (!pair || !pair[1] || type === 'codeblock') return null;
  return start + pair[0].length;
};
