// Which module owns each piece of the chat client's data, as a lint: only
// the owner under web/chat/data/ changes it; everyone else reads it through
// the owner's functions or the read-only views of `window.state`. Used by
// eslint.config.mjs.
export const OWNED = {
  messages: 'web/chat/data/messages.js',
  threadParent: 'web/chat/data/messages.js',
  threadReplies: 'web/chat/data/messages.js',
  threadCounts: 'web/chat/data/messages.js',
  unreadCounts: 'web/chat/data/unread.js',
  lastSeq: 'web/chat/data/live-cursor.js',
  canvases: 'web/chat/data/canvases.js',
  channels: 'web/chat/data/channels.js',
  dmPeers: 'web/chat/data/channels.js',
  users: 'web/chat/data/users.js',
  presence: 'web/chat/data/users.js',
};

const names = `/^(${Object.keys(OWNED).join('|')})$/`;
const owner = (what) => `${what} is owned by a module of web/chat/data/ (see tools/data-owners.mjs): change it through its functions.`;
const MUTATORS = '/^(push|pop|shift|unshift|splice|sort|reverse|fill|copyWithin)$/';

// state.X = …, state.X[k] = …, delete state.X[k], state.X.push(…), state.X[k]++.
export const dataOwnerRules = {
  'no-restricted-syntax': ['error',
    { selector: `AssignmentExpression > MemberExpression.left[object.name='state'][property.name=${names}]`, message: owner('This member of state') },
    { selector: `AssignmentExpression > MemberExpression.left > MemberExpression.object[object.name='state'][property.name=${names}]`, message: owner('An entry of this member of state') },
    { selector: `UpdateExpression > MemberExpression.argument > MemberExpression.object[object.name='state'][property.name=${names}]`, message: owner('An entry of this member of state') },
    { selector: `UnaryExpression[operator='delete'] > MemberExpression.argument > MemberExpression.object[object.name='state'][property.name=${names}]`, message: owner('An entry of this member of state') },
    { selector: `CallExpression > MemberExpression.callee[property.name=${MUTATORS}] > MemberExpression.object[object.name='state'][property.name=${names}]`, message: owner('This member of state') },
  ],
};
