// The markup of messages in the main feed: text, attachments, reactions,
// replies, actions, date dividers and huddle cards.
import { inHuddleOf, isActiveAnchor } from '../core/huddle-manager.js';
import { isOwn, userName } from '../core/lookups.js';
import { renderMarkdown } from '../markdown/render.js';
import { replyCount as heldReplyCount } from '../data/messages.js';
import { avatarHtml } from '../ui/avatar.js';
import { escapeHtml } from '../../shared/escape.js';
import { fileNameHtml, plainFileName } from '../../shared/file-name.js';
import { formatBytes, formatDate, formatTime, needsTruncation, parseTime, replyCount } from '../util/format.js';
import { sameId, toId } from '../util/ids.js';

const GROUP_WINDOW_MS = 300000;

// In the header beside the time; under the text of a message without a header.
export const EDITED_MARK = '<span class="message-edited">(edited)</span>';

// `options.deferHighlight`: code is highlighted after insertion (deferred.js).
// `options.textLater`: the text element is left empty, for the list's one
// sanitising pass to fill (list.js).
export function messageTextHtml(message, options) {
  const text = options && options.textLater ? '' : renderMarkdown(message.content, options);
  const html = '<div class="message-text markdown-body" dir="auto">' + text + '</div>';
  if (!needsTruncation(message.content)) return html;
  return '<div class="message-text-wrap truncated">' + html + '</div>' +
    '<button type="button" class="show-more-btn" data-action="toggle-more">Show more</button>';
}

export function attachmentsHtml(message) {
  const list = Array.isArray(message.attachments) ? message.attachments : [];
  if (list.length === 0) return '';
  return '<div class="message-attachments">' + list.map((a) => {
    const id = toId(a.id);
    if (Number.isNaN(id)) return '';
    const label = fileNameHtml(a.filename) + ' (' + escapeHtml(formatBytes(a.size_bytes)) + ')';
    if (typeof a.mime_type === 'string' && a.mime_type.indexOf('image/') === 0) {
      return '<button type="button" class="attachment-image" data-action="download" data-attachment-id="' + id + '">' +
        '<img class="attachment-preview" data-preview-id="' + id + '" alt="' + escapeHtml(plainFileName(a.filename, '')) + '">' +
        '<span class="attachment-caption">' + label + '</span></button>';
    }
    return '<a class="attachment-file" href="#" data-action="download" data-attachment-id="' + id + '">' +
      '<i class="bi bi-paperclip" aria-hidden="true"></i> ' + label + '</a>';
  }).join('') + '</div>';
}

export function reactionsHtml(message) {
  const list = Array.isArray(message.reactions) ? message.reactions : [];
  const order = [];
  const counts = {};
  const mine = {};
  list.forEach((r) => {
    const emoji = String(r.emoji);
    if (!(emoji in counts)) { order.push(emoji); counts[emoji] = 0; }
    counts[emoji] += 1;
    if (isOwn({ user_id: r.user_id })) mine[emoji] = true;
  });
  return order.map((emoji) => {
    return '<button type="button" class="reaction-chip' + (mine[emoji] ? ' mine' : '') + '" aria-pressed="' + !!mine[emoji] +
      '" data-action="react" data-emoji="' +
      escapeHtml(emoji) + '">' + escapeHtml(emoji) + ' <span class="reaction-count">' + counts[emoji] + '</span></button>';
  }).join('');
}

export function replyLinkHtml(message) {
  const n = heldReplyCount(message.id);
  if (n <= 0) return '';
  return '<a href="#" class="reply-link" data-action="open-thread">' + replyCount(n) + '</a>';
}

export function actionsHtml(message, inThread) {
  const own = isOwn(message);
  let html = '<button type="button" class="msg-action" title="React" data-action="react-picker"><i class="bi bi-emoji-smile" aria-hidden="true"></i></button>';
  if (!inThread) html += '<button type="button" class="msg-action" title="Reply in thread" data-action="open-thread"><i class="bi bi-chat-text" aria-hidden="true"></i></button>';
  html += '<button type="button" class="msg-action" title="' + (message.pinned ? 'Unpin' : 'Pin') + '" data-action="pin">' +
    '<i class="bi ' + (message.pinned ? 'bi-pin-fill' : 'bi-pin') + '" aria-hidden="true"></i></button>';
  if (own) {
    html += '<button type="button" class="msg-action" title="Edit" data-action="edit"><i class="bi bi-pencil" aria-hidden="true"></i></button>' +
      '<button type="button" class="msg-action danger" title="Delete" data-action="delete"><i class="bi bi-trash" aria-hidden="true"></i></button>';
  }
  return html;
}

// A huddle anchor: a centred card with Join (or Leave) while it is the open
// channel's active huddle, and its thread.
export function huddleCardHtml(message) {
  const id = toId(message.id);
  const n = heldReplyCount(id);
  const joinable = message.kind === 'huddle_start' && isActiveAnchor(message);
  return '<div class="message huddle-card' + (message.kind === 'huddle_ended' ? ' ended' : '') + '" id="msg-' + id +
    '" data-msg-id="' + id + '"><i class="bi bi-headphones" aria-hidden="true"></i>' +
    '<div class="huddle-card-title">' + escapeHtml(message.content || 'Huddle') + '</div>' +
    '<div class="message-time">' + escapeHtml(formatTime(message.created_at)) + '</div>' +
    '<div class="huddle-card-actions">' +
    (joinable ? '<button type="button" class="modal-btn primary" data-action="toggle-huddle">' +
      (inHuddleOf(message.channel_id) ? 'Leave' : 'Join') + '</button>' : '') +
    '<button type="button" class="modal-btn" data-action="open-thread">' +
    (n > 0 ? replyCount(n) : 'Open thread') + '</button></div></div>';
}

export function isHuddleAnchor(message) { return message.kind === 'huddle_start' || message.kind === 'huddle_ended'; }

function isContinuation(message, previous) {
  if (!previous || isHuddleAnchor(previous)) return false;
  if (!sameId(previous.user_id, message.user_id)) return false;
  const a = parseTime(previous.created_at), b = parseTime(message.created_at);
  if (!a || !b) return false;
  const gap = b.getTime() - a.getTime();
  return gap >= 0 && gap < GROUP_WINDOW_MS;
}

// One message of the main feed; `previous` is the message drawn before it.
export function messageHtml(message, previous, options) {
  let out = '';
  const date = formatDate(message.created_at);
  const newDay = !previous || formatDate(previous.created_at) !== date;
  if (newDay && date) out += '<div class="date-divider"><span>' + escapeHtml(date) + '</span></div>';
  if (isHuddleAnchor(message)) return out + huddleCardHtml(message);
  const id = toId(message.id);
  const continued = !newDay && isContinuation(message, previous);
  const name = userName(message.user_id);
  // A message is named by its author, then its text (keyboard-nav.js moves
  // between them; only the focused one is a tab stop).
  out += '<div class="message' + (continued ? ' continuation' : '') + '" id="msg-' + id + '" data-msg-id="' + id +
    '" role="article" tabindex="-1" aria-labelledby="msg-author-' + id + ' msg-content-' + id + '">';
  if (continued) {
    out += '<div class="message-gutter"><span class="hover-time">' + escapeHtml(formatTime(message.created_at)) + '</span></div>' +
      '<span class="visually-hidden" id="msg-author-' + id + '">' + escapeHtml(name) + '</span>';
  } else {
    out += '<div class="message-gutter" data-action="profile">' + avatarHtml(name, '', message.user_id) + '</div>';
  }
  out += '<div class="message-body">';
  if (!continued) {
    out += '<div class="message-header"><span class="message-author" id="msg-author-' + id + '" data-action="profile">' + escapeHtml(name) + '</span>' +
      '<span class="message-time">' + escapeHtml(formatTime(message.created_at)) + '</span>' +
      (message.edited ? EDITED_MARK : '') + '</div>';
  }
  out += '<div class="message-content" id="msg-content-' + id + '">' + messageTextHtml(message, options) + '</div>' +
    (continued && message.edited ? EDITED_MARK : '') +
    attachmentsHtml(message) +
    '<div class="message-reactions">' + reactionsHtml(message) + '</div>' +
    '<div class="message-replies">' + replyLinkHtml(message) + '</div>' +
    '</div><div class="message-actions">' + actionsHtml(message, false) + '</div></div>';
  return out;
}
