// Shared screens: one VideoRoom room on the media server. Every participant
// joins it as a publisher that publishes nothing until they share, so it
// hears who shares; each shared screen is received over a subscriber handle
// of its own.
import { attach, withTimeout } from './janus-loader.js';

const PLUGIN = 'janus.plugin.videoroom';

// `events`: onScreen(userId, display, stream), onScreenGone(userId),
// onSharing(bool).
export async function joinScreenRoom(janus, media, events, timeoutMs) {
  const myId = Number(media.participant_id);
  const subscribers = new Map();  // user id -> handle
  let publisher = null;
  let sharing = false;
  let closed = false;
  let joinedResolve, joinedReject;
  const joined = new Promise((resolve, reject) => { joinedResolve = resolve; joinedReject = reject; });

  const unsubscribe = (userId) => {
    const handle = subscribers.get(userId);
    if (!handle) return;
    subscribers.delete(userId);
    try { handle.detach(); } catch { /* gone already */ }
    events.onScreenGone(userId);
  };

  const subscribe = async (p) => {
    const userId = Number(p.id);
    if (userId === myId || subscribers.has(userId) || closed) return;
    const stream = new MediaStream();
    let handle = null;
    handle = await attach(janus, PLUGIN, {
      onmessage: (msg, jsep) => {
        if (!jsep) return;
        handle.createAnswer({
          jsep,
          tracks: [{ type: 'data' }],
          success: (answer) => handle.send({ message: { request: 'start', room: media.room }, jsep: answer }),
          error: () => unsubscribe(userId),
        });
      },
      onremotetrack: (track, mid, on) => {
        if (track.kind !== 'video') return;
        if (on) {
          stream.getTracks().forEach((t) => stream.removeTrack(t));
          stream.addTrack(track);
          events.onScreen(userId, p.display || '', stream);
        }
      },
    }, timeoutMs);
    if (closed) { handle.detach(); return; }
    subscribers.set(userId, handle);
    handle.send({ message: { request: 'join', ptype: 'subscriber', room: media.room, pin: media.pin, streams: [{ feed: userId }] } });
  };

  const publishersIn = (msg) => {
    for (const p of Array.isArray(msg.publishers) ? msg.publishers : []) {
      subscribe(p).catch(() => unsubscribe(Number(p.id)));
    }
  };

  const setSharing = (on) => {
    if (sharing === on) return;
    sharing = on;
    events.onSharing(on);
  };

  publisher = await attach(janus, PLUGIN, {
    onmessage: (msg, jsep) => {
      if (msg.videoroom === 'joined') {
        joinedResolve();
        publishersIn(msg);
      } else if (msg.videoroom === 'event') {
        if (msg.error) joinedReject(new Error(msg.error));
        publishersIn(msg);
        for (const key of ['unpublished', 'leaving']) {
          if (msg[key] == null || msg[key] === 'ok') continue;
          const id = Number(msg[key]);
          if (id === myId) setSharing(false);
          else unsubscribe(id);
        }
        if (msg.unpublished === 'ok') setSharing(false);
      }
      if (jsep) publisher.handleRemoteJsep({ jsep });
    },
    onlocaltrack: (track, on) => {
      if (!on) return;
      // The browser's own "Stop sharing" ends the capture: stop publishing too.
      track.addEventListener('ended', () => {
        if (!sharing) return;
        publisher.send({ message: { request: 'unpublish' } });
        publisher.hangup();
        setSharing(false);
      });
    },
    oncleanup: () => setSharing(false),
  }, timeoutMs);
  publisher.send({ message: { request: 'join', ptype: 'publisher', room: media.room, pin: media.pin, id: myId, display: media.display || '' } });
  await withTimeout(joined, timeoutMs, 'screen room');

  return {
    share: () => new Promise((resolve, reject) => {
      if (sharing) { resolve(); return; }
      publisher.createOffer({
        tracks: [{ type: 'screen', capture: true, recv: false }],
        success: (jsep) => {
          publisher.send({ message: { request: 'publish', audio: false, video: true }, jsep });
          setSharing(true);
          resolve();
        },
        error: (err) => reject(err instanceof Error ? err : new Error(String(err && err.message ? err.message : err))),
      });
    }),
    stop() {
      if (!sharing) return;
      publisher.send({ message: { request: 'unpublish' } });
      publisher.hangup();  // stops the capture (the browser's sharing notice goes)
      setSharing(false);
    },
    leave() {
      closed = true;
      for (const id of [...subscribers.keys()]) unsubscribe(id);
      try { publisher.send({ message: { request: 'leave' } }); } catch { /* the session is going anyway */ }
      try { publisher.detach(); } catch { /* gone already */ }
    },
  };
}
