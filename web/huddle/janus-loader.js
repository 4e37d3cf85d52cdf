// janus.js (Debian's libjs-janus-gateway, served as js/vendor/janus.js) is
// fetched on the first join only: pages that never join a huddle never pay
// for it. Loaded once, initialised once, with webrtc-adapter as the browser
// shim it asks for.
import adapter from 'webrtc-adapter';

const LOAD_TIMEOUT_MS = 15000;

let loading = null;

const withTimeout = (promise, ms, what) => new Promise((resolve, reject) => {
  const timer = setTimeout(() => reject(new Error(`${what}: no answer within ${ms / 1000} s`)), ms);
  promise.then((v) => { clearTimeout(timer); resolve(v); }, (e) => { clearTimeout(timer); reject(e); });
});

const injectScript = (src) => new Promise((resolve, reject) => {
  const script = document.createElement('script');
  script.src = src;
  script.async = true;
  script.onload = () => resolve();
  script.onerror = () => reject(new Error('could not load the media library'));
  document.head.appendChild(script);
});

const initialise = (Janus) => new Promise((resolve) => {
  Janus.init({ debug: false, dependencies: Janus.useDefaultDependencies({ adapter }), callback: () => resolve(Janus) });
});

export function loadJanus(base) {
  if (!loading) {
    loading = withTimeout((async () => {
      if (!window.Janus) await injectScript(`${base}/static/js/vendor/janus.js`);
      if (!window.Janus) throw new Error('the media library did not load');
      const Janus = await initialise(window.Janus);
      if (!Janus.isWebrtcSupported()) throw new Error('this browser cannot make calls (no WebRTC)');
      return Janus;
    })(), LOAD_TIMEOUT_MS, 'media library');
    loading.catch(() => { loading = null; });  // a later join tries again
  }
  return loading;
}

// A session on the media server; rejects on failure within the bound.
// `onGone` hears a session that ends without being asked to (the server
// restarted, the connection dropped for good).
export function openSession(Janus, { server, token, iceServers }, onGone, timeoutMs) {
  return withTimeout(new Promise((resolve, reject) => {
    let opened = false;
    const janus = new Janus({
      server,
      token,
      iceServers: Array.isArray(iceServers) ? iceServers : [],
      success: () => { opened = true; resolve(janus); },
      error: (err) => {
        if (!opened) reject(new Error('media server: ' + err));
        else onGone(String(err));
      },
      destroyed: () => {},
    });
  }), timeoutMs, 'media server');
}

// Attaches a plugin handle with `callbacks` (onmessage, onremotetrack, ...).
export function attach(janus, plugin, callbacks, timeoutMs) {
  return withTimeout(new Promise((resolve, reject) => {
    janus.attach({
      plugin,
      ...callbacks,
      success: resolve,
      error: (err) => reject(new Error(`media server (${plugin}): ${err}`)),
    });
  }), timeoutMs, 'media server');
}

export { withTimeout };
