// The huddle's speech: one AudioBridge room on the media server, which mixes
// everyone's microphone and sends each browser the others' voices as one
// stream. Participant ids are user ids; the backend admitted this browser
// with a token and the room's pin.
import { attach, withTimeout } from './janus-loader.js';

const PLUGIN = 'janus.plugin.audiobridge';
// Voice processing every call wants: no echo of the others through one's
// own speakers, no fan noise, an even level.
const MICROPHONE = { echoCancellation: true, noiseSuppression: true, autoGainControl: true };

// Joins; resolves once the room accepted us and the offer is on its way.
// `events`: onParticipant({id, display, muted, talking}), onLeft(id),
// onTalking(id, bool), onEnded(reason), onRemoteTrack(track|null),
// onMicrophoneMissing(error).
export async function joinAudioRoom(janus, media, events, timeoutMs) {
  let handle = null;
  let joinedResolve, joinedReject;
  const joined = new Promise((resolve, reject) => { joinedResolve = resolve; joinedReject = reject; });
  let joinedFired = false;
  joined.then(() => { joinedFired = true; }, () => { joinedFired = true; });
  const myId = Number(media.participant_id);
  let ended = false;
  const end = (reason) => {
    if (ended) return;
    ended = true;
    events.onEnded(reason);
  };

  const reportAll = (list) => {
    for (const p of Array.isArray(list) ? list : []) if (Number(p.id) !== myId) events.onParticipant(p);
  };

  const sendOffer = (withMicrophone) => new Promise((resolve, reject) => {
    handle.createOffer({
      tracks: [{ type: 'audio', capture: withMicrophone ? MICROPHONE : false, recv: true }],
      success: (jsep) => {
        handle.send({ message: { request: 'configure', muted: !withMicrophone }, jsep });
        resolve(withMicrophone);
      },
      error: (err) => reject(err instanceof Error ? err : new Error(String(err && err.message ? err.message : err))),
    });
  });

  const onmessage = (msg, jsep) => {
    const kind = msg.audiobridge;
    if (kind === 'joined' && Number(msg.id) === myId) {
      reportAll(msg.participants);
      joinedResolve();
    } else if (kind === 'event' || kind === 'joined') {
      if (msg.error) {
        if (!joinedFired) joinedReject(new Error(msg.error));
        return;
      }
      reportAll(msg.participants);
      for (const key of ['leaving', 'kicked']) {
        if (msg[key] == null) continue;
        if (Number(msg[key]) === myId) end(key === 'kicked' ? 'kicked' : 'left');
        else events.onLeft(Number(msg[key]));
      }
    } else if (kind === 'talking' || kind === 'stopped-talking') {
      events.onTalking(Number(msg.id), kind === 'talking');
    } else if (kind === 'destroyed') {
      end('ended');
    }
    if (jsep) handle.handleRemoteJsep({ jsep });
  };
  handle = await attach(janus, PLUGIN, {
    onmessage,
    onremotetrack: (track, mid, on) => events.onRemoteTrack(on ? track : null),
    oncleanup: () => events.onRemoteTrack(null),
  }, timeoutMs);
  handle.send({ message: { request: 'join', room: media.room, pin: media.pin, id: myId, display: media.display || '', muted: false } });
  await withTimeout(joined, timeoutMs, 'audio room');
  let speaking = true;
  try {
    await sendOffer(true);
  } catch (err) {
    // No microphone (none there, or permission refused): listen only.
    events.onMicrophoneMissing(err);
    speaking = false;
    await sendOffer(false);
  }

  return {
    canSpeak: speaking,
    setMuted(muted) {
      handle.send({ message: { request: 'configure', muted } });
      handle.muteAudio && (muted ? handle.muteAudio() : handle.unmuteAudio());
    },
    peerConnection: () => handle.webrtcStuff && handle.webrtcStuff.pc,
    leave() {
      ended = true;
      try { handle.send({ message: { request: 'leave' } }); } catch { /* the session is going anyway */ }
      try { handle.hangup(); } catch { /* already closed */ }
    },
  };
}
