// The media server's WebSocket address from what huddle.join answers: a
// ws:// or wss:// address as it is, or a path on the page's own host (behind
// the router), over wss:// when the page came over https.
export function mediaServerUrl(server, location) {
  const text = String(server || '');
  if (/^wss?:\/\//i.test(text)) return text;
  if (!text.startsWith('/')) throw new Error('unusable media server address: ' + text);
  const scheme = location.protocol === 'https:' ? 'wss:' : 'ws:';
  return `${scheme}//${location.host}${text}`;
}
