// The page elements that play the call: one audio element for the others'
// voices (in the chat page's hidden `huddle-audio-sink`) and one video per
// shared screen (in the `huddle-screens` panel, shown while it has any).
import { escapeHtml } from '../shared/escape.js';

export function createAudioSink(doc) {
  let audio = null;
  return {
    play(track) {
      const sink = doc.getElementById('huddle-audio-sink') || doc.body;
      if (!track) {
        if (audio) { audio.srcObject = null; audio.remove(); audio = null; }
        return;
      }
      if (!audio) {
        audio = doc.createElement('audio');
        audio.autoplay = true;
        audio.dataset.huddleAudio = '';
        sink.appendChild(audio);
      }
      audio.srcObject = new MediaStream([track]);
      // Played as soon as the browser allows; the click on "Huddle" did.
      audio.play().catch(() => {});
    },
    clear() { this.play(null); },
  };
}

export function createScreenPanel(doc) {
  const panel = () => doc.getElementById('huddle-screens');
  const tiles = new Map();  // user id -> tile element
  const refresh = () => {
    const el = panel();
    if (el) el.hidden = tiles.size === 0;
  };
  return {
    show(userId, name, stream) {
      const el = panel();
      if (!el) return;
      let tile = tiles.get(userId);
      if (!tile) {
        tile = doc.createElement('figure');
        tile.className = 'huddle-screen';
        tile.dataset.userId = String(userId);
        tile.innerHTML = '<video autoplay playsinline muted></video><figcaption>' +
          escapeHtml((name || 'Someone') + "'s screen") + '</figcaption>';
        el.appendChild(tile);
        tiles.set(userId, tile);
      }
      const video = tile.querySelector('video');
      video.srcObject = stream;
      video.play().catch(() => {});
      refresh();
    },
    remove(userId) {
      const tile = tiles.get(userId);
      if (!tile) return;
      tiles.delete(userId);
      const video = tile.querySelector('video');
      if (video) video.srcObject = null;
      tile.remove();
      refresh();
    },
    clear() {
      for (const id of [...tiles.keys()]) this.remove(id);
    },
  };
}
