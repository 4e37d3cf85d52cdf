// The notice that someone else saved the open canvas while the person has
// edits of their own: "Bob changed this canvas", with the choice to see both
// versions merged in the editor, or to keep theirs. The person's text stays
// in the editor until they choose.
import { byId } from '../shared/dom.js';

// `who`: the other person's name ("You" for the person's own other tab).
export function showConflict({ who, onMerge, onKeepTheirs }) {
  hideConflict();
  const bar = document.createElement('div');
  bar.id = 'canvas-conflict';
  bar.className = 'canvas-conflict';
  bar.setAttribute('role', 'alert');
  const text = document.createElement('span');
  text.className = 'canvas-conflict-text';
  text.textContent = who === 'You' ? 'You changed this canvas in another tab' : `${who || 'Someone'} changed this canvas`;
  const hint = document.createElement('span');
  hint.className = 'canvas-conflict-hint';
  hint.textContent = 'Your changes are not saved yet.';
  const merge = document.createElement('button');
  merge.type = 'button';
  merge.className = 'btn btn-primary';
  merge.textContent = 'See both and merge';
  const theirs = document.createElement('button');
  theirs.type = 'button';
  theirs.className = 'btn';
  theirs.textContent = who === 'You' ? 'Keep the other tab\'s' : 'Keep theirs';
  merge.addEventListener('click', () => { hideConflict(); onMerge(); });
  theirs.addEventListener('click', () => { hideConflict(); onKeepTheirs(); });
  bar.append(text, hint, merge, theirs);
  const body = byId('canvas-body');
  // Announced by its role; the focus stays where the person is typing.
  body.parentNode.insertBefore(bar, body);
}

export function hideConflict() {
  const bar = byId('canvas-conflict');
  if (bar) bar.remove();
}

export const conflictShown = () => !!byId('canvas-conflict');
