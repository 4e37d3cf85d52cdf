// The canvas page's own confirmation, in place of the browser's confirm():
// a modal <dialog> that resolves true for the action, false for Cancel or
// Escape, once it has closed.
export function confirmAction(question, action) {
  const dialog = document.createElement('dialog');
  dialog.className = 'canvas-confirm';
  dialog.setAttribute('aria-labelledby', 'canvas-confirm-question');
  const text = document.createElement('p');
  text.id = 'canvas-confirm-question';
  text.textContent = question;
  const row = document.createElement('div');
  row.className = 'canvas-confirm-actions';
  const cancel = document.createElement('button');
  cancel.type = 'button';
  cancel.textContent = 'Cancel';
  const ok = document.createElement('button');
  ok.type = 'button';
  ok.className = 'danger';
  ok.textContent = action;
  row.append(cancel, ok);
  dialog.append(text, row);
  document.body.appendChild(dialog);
  return new Promise((resolve) => {
    cancel.addEventListener('click', () => dialog.close('cancel'));
    ok.addEventListener('click', () => dialog.close('ok'));
    dialog.addEventListener('close', () => {
      const answer = dialog.returnValue === 'ok';
      dialog.remove();
      resolve(answer);
    }, { once: true });
    dialog.showModal();
    cancel.focus();
  });
}
