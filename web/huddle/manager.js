// The HuddleManager the chat page drives: joins a channel's huddle through
// the backend (huddle.join admits this browser to the media server's rooms),
// carries the call's sound and shared screens over janus.js, and keeps the
// call's state, which the chat draws: who is in, who speaks, who is muted.
//
// Each call has a number (`generation`); results of a join or of media
// events that arrive after the call was left or replaced are dropped.
import { joinAudioRoom } from './audio-room.js';
import { loadJanus, openSession } from './janus-loader.js';
import { createAudioSink, createScreenPanel } from './media-elements.js';
import { emptyRoster, participantsOf, withMediaParticipant, withMuted, withRoom, withSpeaking, without } from './roster.js';
import { joinScreenRoom } from './screen-room.js';
import { mediaServerUrl } from './server-url.js';

// Bound on each step of starting the media (library, session, each room).
const MEDIA_TIMEOUT_MS = 20000;

const idle = () => ({
  active: false, room: null, muted: false, canSpeak: false, audio: 'none', sharing: false,
  roster: emptyRoster(), gone: new Set(), screens: new Map(),
});

export function createHuddleManager({ rpc, currentUserId, base, notify, doc = document, location = window.location }) {
  let call = idle();
  let media = null;  // { janus, audio, screen }
  let generation = 0;
  let listener = null;
  const audioSink = createAudioSink(doc);
  const screenPanel = createScreenPanel(doc);

  const me = () => Number(currentUserId());
  const asActor = (params) => ({ ...params, user_id: me() });

  const snapshot = () => ({
    active: call.active,
    room: call.room,
    muted: call.muted,
    canSpeak: call.canSpeak,
    audio: call.audio,
    sharing: call.sharing,
    canShare: !!(media && media.screen),
    participants: participantsOf(call.roster),
    screens: [...call.screens].map(([user_id, user_name]) => ({ user_id, user_name })),
  });

  const changed = () => {
    if (!listener) return;
    try { listener(snapshot()); } catch (err) { console.error('Huddle state listener failed:', err); }
  };

  const current = (gen) => gen === generation && call.active;

  const roster = (gen, step) => {
    if (!current(gen)) return;
    call.roster = step(call.roster);
    changed();
  };

  const teardownMedia = () => {
    const m = media;
    media = null;
    audioSink.clear();
    screenPanel.clear();
    if (!m) return;
    try { if (m.screen) m.screen.leave(); } catch { /* closing anyway */ }
    try { if (m.audio) m.audio.leave(); } catch { /* closing anyway */ }
    try { if (m.janus) m.janus.destroy({ notifyDestroyed: false }); } catch { /* closing anyway */ }
  };

  const endLocally = (message) => {
    generation++;
    teardownMedia();
    call = idle();
    changed();
    if (message) notify(message, 'error');
  };

  // The media side ended without us asking: taken over by another tab or
  // put out by the backend ("kicked"), or the media server went away.
  const mediaLost = (gen, reason) => {
    if (!current(gen)) return;
    const room = call.room;
    if (reason === 'kicked') {
      endLocally('You left the huddle: it continues in another tab or window');
      return;
    }
    endLocally('Huddle audio was cut off: ' + reason);
    rpc('huddle.leave', asActor({ room_id: room.id })).catch(() => {});
  };

  const connectMedia = async (room, gen) => {
    const grant = room.media;
    const Janus = await loadJanus(base);
    if (!current(gen)) return;
    const janus = await openSession(Janus, {
      server: mediaServerUrl(grant.server, location),
      token: grant.token,
      iceServers: grant.ice_servers,
    }, (reason) => mediaLost(gen, reason), MEDIA_TIMEOUT_MS);
    if (!current(gen)) { janus.destroy({ notifyDestroyed: false }); return; }
    media = { janus, audio: null, screen: null };
    const audio = await joinAudioRoom(janus, grant, {
      onParticipant: (p) => {
        if (current(gen)) call.gone.delete(Number(p.id));
        roster(gen, (r) => withMediaParticipant(r, p));
      },
      onLeft: (id) => {
        if (current(gen)) call.gone.add(id);
        roster(gen, (r) => without(r, id));
      },
      onTalking: (id, on) => roster(gen, (r) => withSpeaking(r, id, on)),
      onEnded: (reason) => mediaLost(gen, reason),
      onRemoteTrack: (track) => { if (current(gen)) audioSink.play(track); },
      onMicrophoneMissing: () => notify('No microphone: you can listen but not speak', 'error'),
    }, MEDIA_TIMEOUT_MS);
    if (!current(gen) || !media) { audio.leave(); return; }
    media.audio = audio;
    call.canSpeak = audio.canSpeak;
    call.muted = !audio.canSpeak;
    call.roster = withMuted(call.roster, me(), call.muted);
    call.audio = 'connected';
    changed();
    // Screens are a bonus: a call without them still carries sound.
    try {
      const screen = await joinScreenRoom(janus, grant, {
        onScreen: (userId, display, stream) => {
          if (!current(gen)) return;
          const known = call.roster.get(userId);
          const name = (known && known.user_name) || display;
          call.screens.set(userId, name);
          screenPanel.show(userId, name, stream);
          changed();
        },
        onScreenGone: (userId) => {
          if (!current(gen)) return;
          call.screens.delete(userId);
          screenPanel.remove(userId);
          changed();
        },
        onSharing: (on) => {
          if (!current(gen)) return;
          call.sharing = on;
          changed();
        },
      }, MEDIA_TIMEOUT_MS);
      if (!current(gen) || !media) { screen.leave(); return; }
      media.screen = screen;
      changed();
    } catch (err) {
      console.error('Screen sharing is unavailable in this huddle:', err);
    }
  };

  const manager = {
    async joinHuddle(channelId) {
      const channel = Number(channelId);
      if (call.active && Number(call.room.channel_id) === channel) return call.room;
      if (call.active) await manager.leaveHuddle();
      const gen = ++generation;
      const room = await rpc('huddle.join', asActor({ channel_id: channel }));
      if (gen !== generation) {
        // Left (or replaced) while the join was on its way.
        rpc('huddle.leave', asActor({ room_id: room.id })).catch(() => {});
        throw new Error('the huddle was left while joining');
      }
      call = { ...idle(), active: true, room, roster: withRoom(emptyRoster(), room), audio: room.media ? 'connecting' : 'unavailable' };
      changed();
      if (!room.media) {
        notify('This server carries no sound for huddles', 'error');
        return room;
      }
      try {
        await connectMedia(room, gen);
      } catch (err) {
        if (current(gen)) {
          endLocally(null);
          await rpc('huddle.leave', asActor({ room_id: room.id })).catch(() => {});
        }
        throw new Error('the call could not start: ' + (err && err.message ? err.message : err), { cause: err });
      }
      return room;
    },

    async leaveHuddle() {
      if (!call.active) return;
      const room = call.room;
      endLocally(null);
      await rpc('huddle.leave', asActor({ room_id: room.id }));
    },

    async toggleMute() {
      if (!call.active || !media || !media.audio) return call.muted;
      if (!call.canSpeak) {
        notify('No microphone: you can listen but not speak', 'error');
        return call.muted;
      }
      call.muted = !call.muted;
      media.audio.setMuted(call.muted);
      call.roster = withMuted(call.roster, me(), call.muted);
      changed();
      return call.muted;
    },

    async toggleScreenShare() {
      if (!call.active) return false;
      if (!media || !media.screen) {
        notify('Screen sharing is not available in this huddle', 'error');
        return false;
      }
      if (call.sharing) {
        media.screen.stop();
        return false;
      }
      try {
        await media.screen.share();
        return true;
      } catch (err) {
        notify('Could not share the screen: ' + (err && err.message ? err.message : err), 'error');
        return false;
      }
    },

    list(channelId) {
      return rpc('huddle.list', { channel_id: Number(channelId) });
    },

    handleWsEvent(ev) {
      if (!ev || !call.active) return;
      const roomId = ev.room ? ev.room.id : ev.room_id;
      if (Number(roomId) !== Number(call.room.id)) return;
      if (ev.type === 'huddle.started_or_joined' && ev.room) {
        call.room = { ...ev.room, media: call.room.media };
        const gone = call.gone;
        call.roster = withRoom(call.roster, { participants: (ev.room.participants || []).filter((p) => !gone.has(Number(p.user_id))) });
        changed();
      } else if (ev.type === 'huddle.participant_left') {
        if (Number(ev.user_id) === me()) endLocally('You left the huddle');
        else {
          call.roster = without(call.roster, ev.user_id);
          changed();
        }
      } else if (ev.type === 'huddle.ended') {
        endLocally(null);
      }
    },

    getState: snapshot,

    setOnStateChange(fn) { listener = typeof fn === 'function' ? fn : null; },

    // What the call receives and sends, from the browser's WebRTC statistics:
    // for a connection check, and for tests and measurements.
    async stats() {
      const out = { audioIn: null, audioOut: null, screensIn: [] };
      const pc = media && media.audio && media.audio.peerConnection();
      if (pc) {
        (await pc.getStats()).forEach((s) => {
          if (s.type === 'inbound-rtp' && s.kind === 'audio') {
            out.audioIn = { packetsReceived: s.packetsReceived, packetsLost: s.packetsLost, totalAudioEnergy: s.totalAudioEnergy || 0 };
          } else if (s.type === 'outbound-rtp' && s.kind === 'audio') {
            out.audioOut = { packetsSent: s.packetsSent };
          }
        });
      }
      for (const video of doc.querySelectorAll('#huddle-screens video')) {
        const q = video.getVideoPlaybackQuality ? video.getVideoPlaybackQuality() : null;
        out.screensIn.push({ width: video.videoWidth, height: video.videoHeight, frames: q ? q.totalVideoFrames : 0 });
      }
      return out;
    },
  };

  // A page that goes away ends its side of the call at once (the others'
  // bars drop it at the media server's word; the backend follows within its
  // grace). Kept in the back-forward cache, it comes back out of the call.
  window.addEventListener('pagehide', () => { if (call.active) endLocally(null); });
  return manager;
}
