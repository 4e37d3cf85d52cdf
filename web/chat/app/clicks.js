// Delegated clicks on rendered markup: rows and buttons carry
// `data-action` and numeric ids instead of inline handlers.
import { selectChannel } from '../channels/channel.js';
import { removePendingAttachment, removeThreadPendingAttachment } from '../composer/attachments.js';
import { closeEmojiPicker, isEmojiPickerOpen, showEmojiPickerForMsg } from '../composer/emoji-picker.js';
import { closeMentionPopup, insertMention, isMentionListOpen, pickMention } from '../composer/mentions.js';
import { showUserProfilePopover } from '../dialogs/profile.js';
import { joinHuddleFromSidebar, toggleHuddle } from '../huddles/controls.js';
import { findMessage } from '../core/lookups.js';
import { deleteMessage, togglePin, toggleReaction } from '../messages/actions.js';
import { downloadAttachment } from '../messages/attachments.js';
import { closeContextMenu } from '../messages/context-menu.js';
import { editMessage } from '../messages/edit.js';
import { showFormatted, toggleMore } from '../messages/redraw.js';
import { closeWorkspaceSwitcher } from '../sidebar/workspace-switcher.js';
import { pickUser } from './startup.js';
import { closeThread, openThread, toggleThreadParent } from '../threads/thread.js';
import { $ } from '../ui/dom.js';
import { closeDrawer, toggleDrawer } from '../ui/drawer.js';
import { toId } from '../util/ids.js';
import { pickWorkspace } from '../channels/workspace.js';

// Delegated clicks: a click anywhere closes what floats (context menu,
// emoji picker, workspace menu, mention list) unless it landed in it.
export function onDocumentClick(e) {
  closeContextMenu();
  const target = e.target;
  if (isEmojiPickerOpen()) {
    const picker = $('emoji-picker');
    if (!picker.contains(target) && !(target.closest && target.closest('.composer-btn, .msg-action'))) closeEmojiPicker();
  }
  const menu = $('ws-dropdown');
  if (menu && menu.classList.contains('open') && !(target.closest && target.closest('#ws-header, #ws-dropdown'))) {
    closeWorkspaceSwitcher();
  }
  if (isMentionListOpen() && !(target.closest && target.closest('.mention-popup, #msg-input, #thread-input'))) closeMentionPopup();
}

// Clicks on rendered rows: the element carries `data-action` and numeric ids.
export function onActionClick(e) {
  const el = e.target.closest ? e.target.closest('[data-action]') : null;
  if (!el) return;
  const action = el.getAttribute('data-action');
  const msgEl = el.closest('[data-msg-id]');
  const msgId = msgEl ? toId(msgEl.getAttribute('data-msg-id')) : NaN;
  switch (action) {
    case 'open-channel': selectChannel(toId(el.getAttribute('data-channel-id'))); break;
    case 'toggle-sidebar': toggleDrawer(); break;
    case 'close-sidebar': closeDrawer(); break;
    case 'close-thread': closeThread(); break;
    case 'join-huddle': e.stopPropagation(); joinHuddleFromSidebar(toId(el.getAttribute('data-channel-id'))); break;
    case 'toggle-huddle': toggleHuddle(); break;
    case 'pick-workspace': pickWorkspace(toId(el.getAttribute('data-workspace-id'))); break;
    case 'pick-user': pickUser(toId(el.getAttribute('data-user-id'))); break;
    case 'mention':
      e.preventDefault();
      if (el.hasAttribute('data-mention-index')) pickMention(Number(el.getAttribute('data-mention-index')));
      else insertMention(toId(el.getAttribute('data-user-id')));
      break;
    case 'remove-pending':
      if (el.getAttribute('data-target') === 'thread') removeThreadPendingAttachment(toId(el.getAttribute('data-attachment-id')));
      else removePendingAttachment(toId(el.getAttribute('data-attachment-id')));
      break;
    case 'react': toggleReaction(msgId, el.getAttribute('data-emoji')); break;
    case 'react-picker': showEmojiPickerForMsg(e, msgId); break;
    case 'open-thread': e.preventDefault(); openThread(msgId); break;
    case 'pin': togglePin(msgId); break;
    case 'edit': editMessage(msgId); break;
    case 'delete': deleteMessage(msgId); break;
    case 'toggle-more': if (msgEl) toggleMore(msgEl); break;
    case 'show-formatted': showFormatted(el); break;
    case 'toggle-parent': toggleThreadParent(); break;
    case 'download': e.preventDefault(); downloadAttachment(toId(el.getAttribute('data-attachment-id'))); break;
    case 'profile': {
      const m = findMessage(msgId);
      if (m) showUserProfilePopover(e, toId(m.user_id));
      break;
    }
    default: break;
  }
}

