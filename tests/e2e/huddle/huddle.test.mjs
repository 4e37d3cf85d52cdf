// Huddles with real sound: the local stack with its media server (Janus) and
// headless Chromium with fake microphones, all inside a network namespace of
// the test's own (media-namespace.mjs). What a person in a call relies on:
// they hear the others, see who speaks, mute, leave, share a screen; people
// who vanish leave everyone's bar; only members get in.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { channelHash } from '../support/chat.mjs';
import { UI_PATH } from '../support/stack.mjs';
import {
  launchChromiumInside, launchKillableChromiumInside, makeMediaNamespace, MEDIA_INTERFACE, reasonToSkip, rpcAs, startHuddleStack,
} from './media-namespace.mjs';

const skip = reasonToSkip();
const EXTRA_USERS = ['dave', 'erin', 'frank'];
let ns, stack, browser, users, workspace;
let channelCounter = 0;

before(async () => {
  if (skip) return;
  ns = await makeMediaNamespace();
  stack = await startHuddleStack(ns, { users: EXTRA_USERS });
  browser = await launchChromiumInside(ns);
  users = Object.fromEntries((await rpcAs(stack, 'alice', 'user.list')).map((u) => [u.name, u]));
  workspace = (await rpcAs(stack, 'alice', 'workspace.list'))[0];
  // The stack chose the namespace's interface for media by itself; nothing
  // else is there to carry it.
  assert.match(stack.output(), new RegExp(`huddles: media on ${MEDIA_INTERFACE},`));
  assert.doesNotMatch(ns.addresses(), /inet (?!127\.)/);
});

after(async () => {
  await browser?.close();
  await stack?.stop();
  ns?.stop();
});

// A public channel of alice's with these members.
async function channelWith(names, label) {
  channelCounter += 1;
  const channel = await rpcAs(stack, 'alice', 'channel.create', {
    workspace_id: workspace.id, name: `${label}-${process.pid}-${channelCounter}`, kind: 'channel', created_by: users.alice.id,
  });
  for (const name of names) {
    if (name === 'alice') continue;
    await rpcAs(stack, 'alice', 'channel.member.add', { channel_id: channel.id, user_id: users[name].id, caller_id: users.alice.id });
  }
  return channel;
}

// The chat page of `user` at the channel, signed in and live; `ownBrowser`
// gives the user a browser of their own (one the test may kill), `prepare`
// runs before the page loads.
async function openChatAs(user, channel, { ownBrowser, prepare } = {}) {
  const b = ownBrowser || browser;
  const context = await b.newContext({ httpCredentials: { username: user, password: stack.creds[user] } });
  const page = await context.newPage();
  page.errors = [];
  page.on('pageerror', (error) => page.errors.push(String(error)));
  if (prepare) await prepare(page);
  await page.goto(`${stack.base}${UI_PATH}/${channelHash(workspace, channel)}`);
  await page.waitForFunction((name) => window.state && window.state.currentUser && window.state.currentUser.name === name &&
    window.state.ws && window.state.ws.readyState === WebSocket.OPEN && window.HuddleManager, user);
  return page;
}

async function joinByClick(page) {
  await page.locator('#huddle-btn').click();
  await page.waitForFunction(() => window.HuddleManager.getState().audio === 'connected');
}

// Resolves once the page's received audio has grown by `packets` packets;
// returns the packets and energy seen at the start and at the end.
function receivedAudio(page, packets) {
  return page.evaluate(async (wanted) => {
    const read = async () => (await window.HuddleManager.stats()).audioIn || { packetsReceived: 0, totalAudioEnergy: 0 };
    const first = await read();
    let last = first;
    while (last.packetsReceived < first.packetsReceived + wanted) {
      await new Promise((resolve) => requestAnimationFrame(resolve));
      last = await read();
    }
    return { first, last, energy: last.totalAudioEnergy - first.totalAudioEnergy };
  }, packets);
}

async function waitForBar(page, names) {
  const expected = [...names].sort();
  await page.waitForFunction((want) => {
    const got = [...document.querySelectorAll('#huddle-participants .huddle-avatar')].map((el) => el.getAttribute('title').replace(' (speaking)', '')).sort();
    return JSON.stringify(got) === JSON.stringify(want);
  }, expected);
}

test('two people hear each other, see who speaks, and mute and leave for each other', { skip: skip || false }, async () => {
  const channel = await channelWith(['alice', 'bob'], 'huddle-two');
  const alice = await openChatAs('alice', channel);
  const bob = await openChatAs('bob', channel);
  await joinByClick(alice);
  await joinByClick(bob);
  for (const page of [alice, bob]) await waitForBar(page, ['alice', 'bob']);
  await alice.locator('#huddle-bar-title', { hasText: `Huddle in #${channel.name}` }).waitFor();

  // Both hear the other: packets arrive and carry sound.
  const heard = await Promise.all([alice, bob].map((page) => receivedAudio(page, 100)));
  for (const h of heard) assert.ok(h.energy > 0, `received audio carries sound: ${JSON.stringify(h)}`);

  // The speaker's avatar shows it on the other's bar.
  await bob.locator('#huddle-participants .huddle-avatar.speaking[title="alice (speaking)"]').waitFor();

  // Alice mutes: bob sees it, and alice's sound stops reaching him.
  const before = await receivedAudio(bob, 100);
  await alice.locator('#huddle-mute-btn').click();
  await alice.locator('#huddle-mute-btn .bi-mic-mute').waitFor();
  await bob.locator('#huddle-participants .huddle-avatar.muted[title="alice"]').waitFor();
  await receivedAudio(bob, 100);  // what was under way when she muted (the jitter buffer)
  const muted = await receivedAudio(bob, 100);
  assert.ok(muted.energy < before.energy * 0.01, `muted: ${muted.energy}, before: ${before.energy}`);

  // Bob leaves: gone from alice's bar; the huddle goes on with her.
  await bob.locator('#huddle-bar button[title="Leave huddle"]').click();
  await bob.locator('#huddle-bar').waitFor({ state: 'hidden' });
  await waitForBar(alice, ['alice']);
  const [room] = await rpcAs(stack, 'alice', 'huddle.list', { channel_id: channel.id });
  assert.deepEqual(room.participants.map((p) => p.user_name), ['alice']);

  // The last one out ends it.
  await alice.locator('#huddle-btn').click();
  await alice.locator('#huddle-bar').waitFor({ state: 'hidden' });
  assert.deepEqual(await rpcAs(stack, 'alice', 'huddle.list', { channel_id: channel.id }), []);
  assert.deepEqual([...alice.errors, ...bob.errors], []);
  await alice.context().close();
  await bob.context().close();
});

test('five people each hear the others; a killed browser leaves everyone\'s bar', { skip: skip || false }, async () => {
  const names = ['alice', 'bob', 'carol', 'dave', 'erin'];
  const channel = await channelWith(names, 'huddle-five');
  const doomed = await launchKillableChromiumInside(ns);
  const pages = [];
  for (const name of names) pages.push(await openChatAs(name, channel, { ownBrowser: name === 'erin' ? doomed.browser : undefined }));
  for (const page of pages) await joinByClick(page);
  for (const page of pages) await waitForBar(page, names);

  const heard = await Promise.all(pages.map((page) => receivedAudio(page, 100)));
  heard.forEach((h, i) => assert.ok(h.energy > 0, `${names[i]} hears the others: ${JSON.stringify(h)}`));

  // erin's browser dies without a word: the others' bars drop her, and the
  // backend takes her out of the huddle (its participant count follows).
  doomed.kill();
  const rest = pages.slice(0, 4);
  for (const page of rest) await waitForBar(page, names.slice(0, 4));
  await rest[0].waitForFunction((id) => {
    const huddle = window.state.activeHuddles[id];
    return huddle && huddle.participant_count === 4;
  }, channel.id);
  const [room] = await rpcAs(stack, 'alice', 'huddle.list', { channel_id: channel.id });
  assert.deepEqual(room.participants.map((p) => p.user_name).sort(), names.slice(0, 4).sort());

  for (const page of rest) await page.context().close();
  await doomed.close();
});

test('joining in a second tab moves the call there; the first tab says so', { skip: skip || false }, async () => {
  const channel = await channelWith(['alice', 'bob'], 'huddle-tabs');
  const bob = await openChatAs('bob', channel);
  const first = await openChatAs('alice', channel);
  await joinByClick(bob);
  await joinByClick(first);
  const second = await openChatAs('alice', channel);
  await joinByClick(second);
  await first.locator('.toast.error', { hasText: 'it continues in another tab or window' }).waitFor();
  await first.locator('#huddle-bar').waitFor({ state: 'hidden' });
  // The call goes on in the second tab: one alice, and she is heard.
  await waitForBar(bob, ['alice', 'bob']);
  assert.ok((await receivedAudio(second, 100)).energy > 0);
  assert.ok((await receivedAudio(bob, 100)).energy > 0);
  const [room] = await rpcAs(stack, 'alice', 'huddle.list', { channel_id: channel.id });
  assert.equal(room.participant_count, 2);
  for (const page of [bob, first, second]) await page.context().close();
});

test('without a microphone one still hears the call, shown muted', { skip: skip || false }, async () => {
  const channel = await channelWith(['alice', 'carol'], 'huddle-nomic');
  const alice = await openChatAs('alice', channel);
  const carol = await openChatAs('carol', channel, {
    prepare: (page) => page.addInitScript(() => {
      navigator.mediaDevices.getUserMedia = () => Promise.reject(new DOMException('Permission denied', 'NotAllowedError'));
    }),
  });
  await joinByClick(alice);
  await joinByClick(carol);
  await carol.locator('.toast.error', { hasText: 'No microphone: you can listen but not speak' }).waitFor();
  assert.ok((await receivedAudio(carol, 100)).energy > 0, 'carol hears alice');
  await alice.locator('#huddle-participants .huddle-avatar.muted[title="carol"]').waitFor();
  await carol.locator('#huddle-mute-btn .bi-mic-mute').waitFor();
  await carol.locator('#huddle-mute-btn').click();  // nothing to unmute
  assert.equal(await carol.evaluate(() => window.HuddleManager.getState().muted), true);
  for (const page of [alice, carol]) await page.context().close();
});

test('only members get in, and a token dies with its participation', { skip: skip || false }, async () => {
  const channel = await channelWith(['alice', 'bob'], 'huddle-members');
  // frank can read the public channel but is no member of it.
  await assert.rejects(rpcAs(stack, 'frank', 'huddle.join', { channel_id: channel.id, user_id: users.frank.id }), /forbidden/);
  assert.deepEqual(await rpcAs(stack, 'alice', 'huddle.list', { channel_id: channel.id }), []);

  const frank = await openChatAs('frank', channel);
  const refused = await frank.evaluate((id) => window.HuddleManager.joinHuddle(id).then(() => 'joined', (err) => err.message), channel.id);
  assert.match(refused, /forbidden/);
  assert.equal(await frank.evaluate(() => window.HuddleManager.getState().active), false);
  assert.equal(await frank.locator('#huddle-bar').isHidden(), true);

  // A member's grant admits a browser to the media server until they leave.
  const grant = (await rpcAs(stack, 'bob', 'huddle.join', { channel_id: channel.id, user_id: users.bob.id })).media;
  assert.ok(grant && grant.token && grant.pin && grant.room, 'the answer admits the browser');
  const openSession = (token) => frank.evaluate(({ server, token: t }) => new Promise((resolve) => {
    const ws = new WebSocket(`ws://${location.host}${server}`, 'janus-protocol');
    ws.onopen = () => ws.send(JSON.stringify({ janus: 'create', transaction: 't', token: t }));
    ws.onmessage = (event) => { resolve(JSON.parse(event.data).janus); ws.close(); };
    ws.onerror = () => resolve('socket error');
  }), { server: grant.server, token });
  assert.equal(await openSession(grant.token), 'success');
  assert.equal(await openSession('made-up'), 'error');
  await rpcAs(stack, 'bob', 'huddle.leave', { channel_id: channel.id, user_id: users.bob.id });
  assert.equal(await openSession(grant.token), 'error', 'the token is revoked on leaving');
  await frank.context().close();
});

test('a shared screen reaches the others, in a direct message too', { skip: skip || false }, async () => {
  const dm = await rpcAs(stack, 'alice', 'channel.create', {
    workspace_id: workspace.id, name: `bob-${process.pid}`, kind: 'dm', is_private: true, created_by: users.alice.id,
  });
  await rpcAs(stack, 'alice', 'channel.member.add', { channel_id: dm.id, user_id: users.bob.id, caller_id: users.alice.id });
  const alice = await openChatAs('alice', dm);
  const bob = await openChatAs('bob', dm);
  await joinByClick(alice);
  await joinByClick(bob);
  await waitForBar(alice, ['alice', 'bob']);
  assert.match(await alice.locator('#huddle-bar-title').textContent(), /^Huddle with /);

  await alice.locator('#huddle-share-btn', { hasText: 'Share screen' }).click();
  await alice.locator('#huddle-share-btn', { hasText: 'Stop sharing' }).waitFor();
  await bob.locator('#huddle-screens figcaption', { hasText: "alice's screen" }).waitFor();
  await bob.waitForFunction(async () => {
    const [screen] = (await window.HuddleManager.stats()).screensIn;
    return screen && screen.width > 0 && screen.frames > 0;
  });

  await alice.locator('#huddle-share-btn', { hasText: 'Stop sharing' }).click();
  await bob.locator('#huddle-screens').waitFor({ state: 'hidden' });
  for (const page of [alice, bob]) await page.locator('#huddle-bar button[title="Leave huddle"]').click();
  assert.deepEqual([...alice.errors, ...bob.errors], []);
  await alice.context().close();
  await bob.context().close();
});
