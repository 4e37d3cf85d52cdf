// "@channel", "@everyone" and "@here" notify a whole conversation: in one
// with more than ASK_ABOVE_MEMBERS members the page asks once before such a
// message goes, and sends it as written when the user agrees.
import { conversationName, isDmKind } from '../core/lookups.js';
import { isOpenChannel } from '../state.js';
import { $ } from '../ui/dom.js';
import { confirmAction } from '../ui/confirm.js';
import { mentionsEveryone } from '../util/mentions.js';

export const ASK_ABOVE_MEMBERS = 10;

let approved = null;   // { place, text } the user agreed to send

function memberCount(channel) {
  const shown = isOpenChannel(channel) ? Number(($('member-count') || {}).textContent) : NaN;
  if (shown > 0) return shown;
  if (Number(channel.member_count) > 0) return Number(channel.member_count);
  return Array.isArray(channel.members) ? channel.members.length : 0;
}

// True when the send must wait for the user's answer; `send` runs again
// once they agree, and that send of the same text in the same place goes.
export function askBeforeBroadcast(place, text, channel, send) {
  if (!channel || !mentionsEveryone(text)) return false;
  if (approved && approved.place === place && approved.text === text) { approved = null; return false; }
  const members = memberCount(channel);
  if (!(members > ASK_ABOVE_MEMBERS)) return false;
  const where = isDmKind(channel) ? conversationName(channel) : '#' + channel.name;
  const who = /@here(?![\w-])/i.test(text) && !/@(channel|everyone)(?![\w-])/i.test(text)
    ? 'everyone online now among its ' + members + ' members' : 'all ' + members + ' members';
  confirmAction('This message notifies ' + who + '.', { title: 'Notify everyone in ' + where + '?', confirmLabel: 'Send' })
    .then((ok) => {
      if (!ok) return;
      approved = { place, text };
      send();
    });
  return true;
}
