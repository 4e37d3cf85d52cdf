// Where the messages are in the page, and what follows their insertion:
// deferred drawing, attachment previews and canvas cards.
import { drawWhenNear } from '../markdown/deferred.js';
import { $ } from '../ui/dom.js';
import { toId } from '../util/ids.js';
import { loadAttachmentPreviews } from './attachments.js';
import { fillCanvasCards } from './canvas-cards.js';

export function messagesContainer() { return $('messages-container'); }

export function messageListEl() { return $('messages-list'); }

export function messageEl(id) { return document.getElementById('msg-' + toId(id)); }

export function threadMessageEl(id) { return document.getElementById('thread-msg-' + toId(id)); }

export function afterInsert(root) {
  drawWhenNear(root);
  loadAttachmentPreviews(root);
  fillCanvasCards(root);
}
