// A user's avatar: initials on the colour of their name.
import { escapeHtml } from '../../shared/escape.js';
import { avatarColour, initials } from '../util/format.js';
import { toId } from '../util/ids.js';

export function avatarHtml(name, extraClass, userId) {
  const idAttr = Number.isNaN(toId(userId)) ? '' : ' data-user-id="' + toId(userId) + '"';
  return '<div class="avatar' + (extraClass ? ' ' + extraClass : '') + '" aria-hidden="true"' + idAttr +
    ' style="background:' + avatarColour(name) + '">' + escapeHtml(initials(name)) + '</div>';
}
