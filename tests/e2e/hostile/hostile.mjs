// Hostile input for the browser tests: names, titles and message texts that
// try to run script, and the checks that none did. Every payload calls
// window.__hostile(n) when it runs; `watch` installs that hook before the
// page loads and records dialogs; `audit` lists what got through.

// Names and titles (at most 80 characters, as the backend allows): shown as text.
export const NAMES = {
  user: `Eve "O'Hara" "><img src=x onerror=__hostile(1)>`,
  channel: `x'"><img src=x onerror=__hostile(2)>`,
  canvas: `<img src=x onerror=__hostile(3)> Eve's "plan"`,
  document: `<script>__hostile(4)</script> doc's "notes"`,
  group: `"><svg onload=__hostile(5)> O'Hara's group`,
  workspace: `'"><img src=x onerror=__hostile(6)> WS`,
  status: `<img src=x onerror=__hostile(7)> it's "busy"`,
  alias: `eve"><b onmouseover=__hostile(8)>`,
  description: `<script>__hostile(9)</script> the "x" channel's topic`,
};

// Markdown: raw HTML, script, javascript: links and event handlers, which the
// sanitiser must strip, and a mention so it reaches the notifications.
export const MESSAGE = [
  `hostile @alice "><img src=x onerror=__hostile(10)> <script>__hostile(11)</script>`,
  `[click me](javascript:__hostile(12)) <a href="javascript:__hostile(13)">raw link</a>`,
  `<iframe src="javascript:__hostile(14)"></iframe> <svg><animate onbegin=__hostile(15) attributeName=x dur=1s /></svg>`,
  `<details open ontoggle=__hostile(16)>x</details> <form action="javascript:__hostile(17)"><button>go</button></form>`,
].join('\n\n');

// A diagram whose labels hold HTML with handlers, and click bindings.
export const DIAGRAM = [
  'hostile diagram',
  '```mermaid',
  'graph TD',
  '  A["<img src=x onerror=__hostile(20)>"] --> B["<b onmouseover=__hostile(21)>bold</b>"]',
  '  B --> C["it\'s #quot;quoted#quot;"]',
  '  click A call __hostile(22)',
  '  click B href "javascript:__hostile(23)"',
  '```',
].join('\n');

export const REPLY = `hostile reply <img src=x onerror=__hostile(30)> [x](javascript:__hostile(31))`;

// Creates everything the views show, as the administrator alice: a user, a
// channel (alice, bob and the user as members), a workspace, a group with the
// user in it, a canvas and a document, each named with a payload; messages
// with the payload texts (one pinned, one with a reply, one with the canvas
// card); and a typing notice under the user's name.
export async function seedHostile(stack) {
  const call = (method, params) => stack.call('alice', method, params);
  const workspace = (await call('workspace.list'))[0];
  const users = Object.fromEntries((await call('user.list')).map((u) => [u.name, u]));
  const eve = await call('user.create', { name: NAMES.user, email: 'eve@example.invalid', alias: NAMES.alias });
  await call('user.update', { id: eve.id, status_text: NAMES.status });
  const channel = await call('channel.create', {
    workspace_id: workspace.id, name: NAMES.channel, description: NAMES.description, kind: 'channel', created_by: users.alice.id,
  });
  for (const user of [users.bob, eve]) {
    await call('channel.member.add', { channel_id: channel.id, user_id: user.id, caller_id: users.alice.id });
  }
  await call('workspace.create', { name: NAMES.workspace, description: NAMES.description });
  const group = await call('group.create', { name: NAMES.group, description: NAMES.description });
  await call('group.member.add', { group_id: group.id, member_id: eve.id, member_type: 'user' });
  const canvas = await call('canvas.create', { workspace_id: workspace.id, title: NAMES.canvas, created_by: eve.id });
  const document = await call('document.create', { workspace_id: workspace.id, title: NAMES.document, content: MESSAGE });
  const send = (content, extra = {}) => call('message.send', { channel_id: channel.id, user_id: eve.id, content, ...extra });
  const message = await send(MESSAGE);
  const diagram = await send(DIAGRAM);
  const card = await send(`hostile card [canvas:${canvas.id}]`);
  const reply = await send(REPLY, { thread_id: message.id });
  await call('message.pin', { id: message.id });
  return { workspace, channel, users: { ...users, eve }, group, canvas, document, message, diagram, card, reply };
}

// Before the page loads: a hook every payload calls when it runs, and a
// record of every alert, confirm or prompt (each dismissed).
export async function watch(page) {
  page.dialogs = [];
  page.on('dialog', (dialog) => { page.dialogs.push(dialog.message()); dialog.dismiss().catch(() => {}); });
  await page.addInitScript(() => {
    window.__hostileRuns = [];
    window.__hostile = (n) => window.__hostileRuns.push(n);
  });
}

// Where sanitised markdown is drawn: an <img src="x"> stripped of its handler
// may stand there, and nowhere else.
const MARKDOWN = '.message-text, .markdown-body, #doc-detail-body';

// What got through, in the page as it stands: payloads that ran, dialogs,
// markup that could run one (an on* attribute or a javascript: address
// carrying a payload, a script holding one), and payload elements outside
// rendered markdown (a name or title taken as markup).
export async function audit(page) {
  const found = await page.evaluate((markdown) => {
    const markup = [];
    for (const el of document.querySelectorAll('img[src="x"]')) {
      if (!el.closest(markdown)) markup.push(`stray <img src="x"> in ${el.parentElement.outerHTML.slice(0, 120)}`);
    }
    for (const el of document.querySelectorAll('*')) {
      for (const { name, value } of el.attributes) {
        const handler = /^on/i.test(name) && value.includes('__hostile');
        const address = /^(href|src|action|formaction|xlink:href|data)$/i.test(name) && /^\s*javascript:/i.test(value);
        if (handler || address) markup.push(`<${el.localName} ${name}="${value}">`);
      }
      if (el.localName === 'script' && el.textContent.includes('__hostile')) markup.push(`<script>${el.textContent}</script>`);
    }
    return { ran: window.__hostileRuns || [], markup };
  }, MARKDOWN);
  return { ...found, dialogs: [...page.dialogs] };
}

// The views of `checkpoints` ([view, audit result]) where something got through.
export function breaches(checkpoints) {
  return checkpoints.filter(([, found]) => found.ran.length || found.markup.length || found.dialogs.length);
}
