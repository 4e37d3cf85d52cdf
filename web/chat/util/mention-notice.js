// The browser notification shown for a mention: title, body and tag.
const BODY_CHARS = 200;

// `mention` carries sender_name, channel_name, content and id (a poll's
// entry or a live event's); `now` stands in for a missing id.
export function mentionNotice(mention, channelName, now = Date.now()) {
  const sender = mention.sender_name || 'Someone';
  const name = channelName || mention.channel_name;
  const content = typeof mention.content === 'string' ? mention.content : '';
  return {
    title: sender + (name ? ' in #' + name : ''),
    body: content ? content.slice(0, BODY_CHARS) : 'mentioned you',
    tag: 'mention-' + (mention.id != null ? mention.id : now),
  };
}
