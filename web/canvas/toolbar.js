// The formatting toolbar: one button per editor command, highlighted while
// the selection carries its mark or block.
const COMMANDS = {
  bold: { run: (c) => c.toggleBold(), active: ['bold'] },
  italic: { run: (c) => c.toggleItalic(), active: ['italic'] },
  strike: { run: (c) => c.toggleStrike(), active: ['strike'] },
  code: { run: (c) => c.toggleCode(), active: ['code'] },
  h1: { run: (c) => c.toggleHeading({ level: 1 }), active: ['heading', { level: 1 }] },
  h2: { run: (c) => c.toggleHeading({ level: 2 }), active: ['heading', { level: 2 }] },
  ul: { run: (c) => c.toggleBulletList(), active: ['bulletList'] },
  ol: { run: (c) => c.toggleOrderedList(), active: ['orderedList'] },
  quote: { run: (c) => c.toggleBlockquote(), active: ['blockquote'] },
  codeblock: { run: (c) => c.toggleCodeBlock(), active: ['codeBlock'] },
  hr: { run: (c) => c.setHorizontalRule() },
  undo: { run: (c) => c.undo() },
  redo: { run: (c) => c.redo() },
};

export function wireToolbar(toolbar, editor) {
  const buttons = [...toolbar.querySelectorAll('[data-command]')];
  // A press on a button would take the focus from the text until the
  // editor's deferred focus() takes it back a frame later, and keys typed in
  // between would be lost: the text keeps the focus. Tab, Enter and Space
  // still reach the buttons, whose click runs the command.
  toolbar.addEventListener('mousedown', (e) => {
    if (e.button === 0 && e.target.closest('[data-command]')) e.preventDefault();
  });
  toolbar.addEventListener('click', (e) => {
    const button = e.target.closest('[data-command]');
    const command = button && COMMANDS[button.getAttribute('data-command')];
    if (command) command.run(editor.chain().focus()).run();
  });
  const highlight = () => {
    for (const button of buttons) {
      const command = COMMANDS[button.getAttribute('data-command')];
      const on = !!(command && command.active && editor.isActive(...command.active));
      button.classList.toggle('active', on);
      if (command && command.active) button.setAttribute('aria-pressed', on ? 'true' : 'false');
    }
  };
  editor.on('transaction', highlight);
  highlight();
  toolbar.hidden = false;
}
