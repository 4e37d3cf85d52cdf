// What the person typed and has not seen arrive: the outbox on screen and
// its deliveries into the feed or the thread, the drafts of both composers,
// and files pasted or dropped. Started at sign-in, forgotten at sign-out.
import { forgetShownDrafts, saveDraft, saveDrafts } from '../composer/drafts.js';
import { flushOutbox, forgetOutbox, loadOutbox, onOutboxChange, onOutboxDelivered } from '../composer/outbox.js';
import { onOutboxClick, renderOutbox } from '../composer/outbox-view.js';
import { onComposerPaste, onDragOver, onDrop } from '../composer/paste-drop.js';
import { addMessage } from '../messages/list.js';
import { isNearBottom, scrollToBottom } from '../messages/scroll.js';
import { renderChannelList } from '../sidebar/channel-list.js';
import { markRead } from '../sidebar/unread.js';
import { isOpenChannel, state } from '../state.js';
import { addThreadReply } from '../threads/thread.js';
import { sameId } from '../util/ids.js';

// The channels whose rows show unsent messages, as last drawn.
let markedChannels = '';

onOutboxChange((items) => {
  renderOutbox();
  const marked = [...new Set(items.map((it) => it.channel_id + (it.thread_id != null ? 't' : '')))].sort().join(',');
  if (marked === markedChannels) return;
  markedChannels = marked;
  renderChannelList();
});

onOutboxDelivered((item, message) => {
  if (!message) return;
  if (item.thread_id != null) {
    if (state.threadParent && sameId(state.threadParent.id, item.thread_id)) addThreadReply(message);
    return;
  }
  if (!isOpenChannel(item.channel_id)) return;
  const atBottom = isNearBottom();
  addMessage(message);
  if (atBottom) scrollToBottom();
  markRead(message);
});

// The stored items are read in idle time after sign-in (a send before then
// reads them at once), so the first drawing of the page does not wait.
const whenIdle = typeof window.requestIdleCallback === 'function'
  ? (fn) => { window.requestIdleCallback(fn, { timeout: 1000 }); }
  : (fn) => { setTimeout(fn, 0); };

export function startUnsent() {
  const me = state.currentUser;
  whenIdle(() => {
    if (state.currentUser !== me) return;
    loadOutbox();
    flushOutbox(true);
  });
}

export function stopUnsent() {
  saveDrafts();
  forgetShownDrafts();
  forgetOutbox();
  markedChannels = '';
}

// Listeners for init(): `listen(target, type, fn)` is the app's.
export function listenUnsent(listen) {
  listen(document.getElementById('msg-input'), 'input', () => { saveDraft('main'); });
  listen(document.getElementById('thread-input'), 'input', () => { saveDraft('thread'); });
  listen(document, 'click', onOutboxClick);
  listen(window, 'pagehide', saveDrafts);
  for (const [input, view, target] of [['msg-input', 'channel-view', 'main'], ['thread-input', 'thread-panel', 'thread']]) {
    listen(document.getElementById(input), 'paste', (e) => { onComposerPaste(e, target); });
    listen(document.getElementById(view), 'dragover', onDragOver);
    listen(document.getElementById(view), 'drop', (e) => { onDrop(e, target); });
  }
}
