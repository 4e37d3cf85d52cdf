// The client's life: init wires the page's listeners and signs in; destroy
// undoes it and returns to the state before sign-in, leaving the markup.
import { catchUp } from './app/catch-up.js';
import { dispatchLiveEvent } from './app/live-events.js';
import { stopCanvasListener } from './canvases/canvases.js';
import { selectChannel } from './channels/channel.js';
import { wireHooks } from './core/hooks.js';
import { forgetCanvasPreviews } from './messages/canvas-cards.js';
import { onActionClick, onDocumentClick } from './app/clicks.js';
import { onEmojiGridClick, onEmojiToneClick, openEmojiPicker } from './composer/emoji-picker.js';
import { loadEmojiTable, onEmojiTable } from './emoji/names.js';
import { redrawShortcodes } from './messages/redraw.js';
import { onMainInput, onThreadInput } from './composer/mentions.js';
import { forgetTyping } from './composer/typing.js';
import { initHuddleUI, stopHuddlePoll } from './huddles/controls.js';
import { onDocumentKey } from './app/keys.js';
import { closeWebSocket } from './live/socket.js';
import { onContextMenu } from './messages/context-menu.js';
import { onMessageFocus } from './messages/keyboard-nav.js';
import { onStorage } from './messages/edit.js';
import { messagesContainer } from './messages/elements.js';
import { onFeedDrawn, onFeedScroll } from './messages/history.js';
import { updateScrollButton } from './messages/scroll.js';
import { stopNotificationPoll } from './notifications/notifications.js';
import { refreshPauseIndicator, stopPauseTimers } from './notifications/pause.js';
import { registerChatWorker } from './app/offline-files.js';
import { onHashChange } from './app/routes.js';
import { startUp } from './app/startup.js';
import { listenUnsent, stopUnsent } from './app/unsent.js';
import { startThemeSwitch } from './app/theme-switch.js';
import { onBrowserOnline } from './app/offline-banner.js';
import { forgetConnectivity } from './core/connectivity.js';
import { resetState } from './state.js';
import {
  closeThread, openThread, redrawThreadMessageText, reloadThreadReplies, renderThread,
} from './threads/thread.js';
import { $ } from './ui/dom.js';

let started = false;
let listeners = [];            // [target, type, fn, options] added by init()

export const isStarted = () => started;

onEmojiTable(redrawShortcodes);

wireHooks({
  isStarted,
  catchUp,
  onLiveEvent: dispatchLiveEvent,
  openThread,
  closeThread,
  renderThread,
  redrawThreadMessageText,
  reloadThreadReplies,
  openEmojiPicker,
  selectChannel,
  feedDrawn: onFeedDrawn,
});

function listen(target, type, fn, options) {
  if (!target) return;
  target.addEventListener(type, fn, options);
  listeners.push([target, type, fn, options]);
}

export async function init() {
  if (started) return;
  started = true;
  listen(messagesContainer(), 'scroll', updateScrollButton, { passive: true });
  listen(messagesContainer(), 'scroll', onFeedScroll, { passive: true });
  listen(messagesContainer(), 'focusin', onMessageFocus);
  listen(document, 'contextmenu', onContextMenu);
  listen($('msg-input'), 'input', onMainInput);
  listen($('thread-input'), 'input', onThreadInput);
  listen(document, 'click', onDocumentClick);
  listen(document, 'click', onActionClick);
  listen($('emoji-grid'), 'click', onEmojiGridClick);
  listen($('emoji-picker'), 'click', onEmojiToneClick);
  listen(document, 'keydown', onDocumentKey);
  listen(window, 'hashchange', onHashChange);
  listen(window, 'storage', onStorage);
  listen(window, 'online', onBrowserOnline);
  listenUnsent(listen);
  startThemeSwitch(listen);
  await startUp();
  // Emoji names come after the first drawing: messages with :shortcodes:
  // are drawn again with them.
  loadEmojiTable();
  initHuddleUI();
  refreshPauseIndicator();
  registerChatWorker();
}

export function destroy() {
  started = false;
  listeners.forEach((l) => { l[0].removeEventListener(l[1], l[2], l[3]); });
  listeners = [];
  stopUnsent();
  closeWebSocket();
  forgetConnectivity();
  stopNotificationPoll();
  stopPauseTimers();
  stopHuddlePoll();
  forgetTyping();
  forgetCanvasPreviews();
  stopCanvasListener();
  resetState();
}
