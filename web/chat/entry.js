// The chat client, bundled into the served js/chat-app.js: one plain script
// that defines the global `CollabChat` ({ init, destroy }), the store as
// `window.state`, `window.rpc`, and the functions that the page's markup and
// sibling scripts call.
//
// It relies on the globals of the libraries the chat page loads before it:
// `marked`, `DOMPurify`, `hljs`, `mermaid`, and `HuddleManager` when the
// huddle module is present.
//
// Markup rules kept throughout: every value that comes from the backend or
// the user is escaped before it goes into markup (text and attributes alike);
// rendered markdown goes through DOMPurify as the very last step before it is
// inserted; markup never carries an inline handler. Clicks on rendered rows
// are routed by delegated listeners (clicks.js) that read `data-action` and
// numeric ids from the clicked element.
import { destroy, init } from './app.js';
import {
  createCanvas, filterCanvasPicker, hideCanvasPicker, openCanvas, showCanvasPicker,
} from './canvases/canvases.js';
import { selectChannel } from './channels/channel.js';
import {
  removePendingAttachment, removeThreadPendingAttachment, showAttachmentPicker,
} from './composer/attachments.js';
import { autoGrow, insertFormat, insertPrefix } from './composer/composer.js';
import { filterEmojis, pickEmoji, showEmojiPickerForMsg, toggleEmojiPicker } from './composer/emoji-picker.js';
import { insertMention } from './composer/mentions.js';
import { handleInputKey, sendMessage } from './composer/send.js';
import { browseChannels } from './dialogs/browse.js';
import { createChannel, showCreateChannelModal } from './dialogs/create-channel.js';
import {
  dmSearchKey, filterDmUsers, pickDmUser, setDmAcActive, showNewDmModal, startDm,
} from './dialogs/direct-messages.js';
import { leaveChannel, showAddPeopleModal, showChannelDetailsPanel, showMembersPanel } from './dialogs/members.js';
import { showNotifications } from './dialogs/notifications-dropdown.js';
import { showPinnedMessages } from './dialogs/pinned.js';
import { showUserProfilePopover } from './dialogs/profile.js';
import { showSearchModal } from './dialogs/search.js';
import {
  huddleLeave, huddleToggleMute, huddleToggleScreenShare, initHuddleUI, joinHuddleFromSidebar, toggleHuddle,
} from './huddles/controls.js';
import { refreshChannelHuddleIndicator } from './huddles/indicator.js';
import { showKeyboardShortcuts } from './app/keys.js';
import { startStatusDot } from './app/status-dot.js';
import { addReaction, copyMessageText, deleteMessage, togglePin, toggleReaction } from './messages/actions.js';
import { downloadAttachment } from './messages/attachments.js';
import { closeContextMenu } from './messages/context-menu.js';
import { editMessage } from './messages/edit.js';
import { loadMessages, renderMessages } from './messages/list.js';
import { goToPresent } from './messages/history.js';
import { showJumpToDate } from './dialogs/jump-to-date.js';
import { rpc } from './core/rpc.js';
import { filterChannels, renderChannelList, toggleSection } from './sidebar/channel-list.js';
import { toggleWorkspaceSwitcher } from './sidebar/workspace-switcher.js';
import { pickUser } from './app/startup.js';
import { state } from './state.js';
import { closeThread, handleThreadKey, openThread, sendThreadReply, toggleThreadParent } from './threads/thread.js';
import { updateUnreadCounts } from './sidebar/unread.js';
import { pickWorkspace } from './channels/workspace.js';
import { configureDiagrams } from '../shared/diagrams.js';

Object.assign(window, {
  rpc, state, sendMessage, toggleReaction, openThread, closeThread, sendThreadReply, handleThreadKey,
  toggleThreadParent, showCreateChannelModal, createChannel, showNewDmModal, showMembersPanel,
  showEmojiPickerForMsg, toggleEmojiPicker, filterEmojis, pickEmoji, addReaction, showAttachmentPicker,
  removePendingAttachment, removeThreadPendingAttachment, downloadAttachment, editMessage, deleteMessage,
  copyMessageText, handleInputKey, autoGrow, insertFormat, insertPrefix, filterChannels,
  toggleSection, showKeyboardShortcuts, toggleWorkspaceSwitcher, pickWorkspace, selectChannel, startDm,
  pickUser, insertMention, closeContextMenu, pickDmUser, showSearchModal, showNotifications, togglePin,
  showPinnedMessages, showChannelDetailsPanel, showAddPeopleModal, leaveChannel, showUserProfilePopover,
  browseChannels, updateUnreadCounts, createCanvas, openCanvas, showCanvasPicker, hideCanvasPicker,
  filterCanvasPicker, dmSearchKey, filterDmUsers, setDmAcActive, toggleHuddle, joinHuddleFromSidebar,
  huddleLeave, huddleToggleMute, huddleToggleScreenShare, initHuddleUI, refreshChannelHuddleIndicator,
  // The button under the list goes back to the newest messages (reloading
  // them while an older stretch is loaded).
  scrollToBottom: goToPresent, showJumpToDate,
  // View operations of the message list and sidebar.
  renderChannelList, loadMessages, renderMessages,
});

window.CollabChat = { init, destroy };

// Before the diagram library's own start on load could draw anything.
configureDiagrams();

// The status dot starts once the page has parsed, after js/connection-status.js has run.
if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', startStatusDot);
else startStatusDot();
