// Calls from a lower layer up to the feature above it that answers them.
// A lower module names what it needs here instead of importing the feature,
// so imports only ever point downwards; app.js wires every hook once, when
// the bundle loads, before anything can call one.
const unwired = (name) => () => {
  throw new Error(`${name} is not wired`);
};

const NAMES = [
  // app: for live/socket.js
  'isStarted', 'catchUp', 'onLiveEvent',
  // threads: for messages/
  'openThread', 'closeThread', 'renderThread', 'redrawThreadMessageText', 'reloadThreadReplies',
  // composer: for messages/context-menu.js
  'openEmojiPicker',
  // channels: for huddles/
  'selectChannel',
  // messages/history.js: for messages/list.js (a full drawing of the feed)
  'feedDrawn',
];

export const hooks = Object.fromEntries(NAMES.map((name) => [name, unwired(name)]));

export const wireHooks = (implementations) => {
  for (const [name, fn] of Object.entries(implementations)) {
    if (!NAMES.includes(name)) throw new Error(`no hook named ${name}`);
    hooks[name] = fn;
  }
};
