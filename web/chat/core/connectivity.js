// Whether the page can reach the service: the live socket's state and the
// outcome of the latest call. The page counts as offline while the socket
// has been down for more than OFFLINE_GRACE_MS, or after a call that failed
// for lack of network until the next one that got an answer.
const OFFLINE_GRACE_MS = 2000;

let socketUp = false;
let socketEverUp = false;
let socketDownTimer = null;
let socketLongDown = false;
let callsUnreachable = false;
let lastOnline = true;
const listeners = [];

export const isOnline = () => !socketLongDown && !callsUnreachable;

export function onConnectivityChange(fn) { listeners.push(fn); }

function announce() {
  const online = isOnline();
  if (online === lastOnline) return;
  lastOnline = online;
  listeners.forEach((fn) => { fn(online); });
}

export function noteSocket(open) {
  if (open) {
    socketUp = true;
    socketEverUp = true;
    socketLongDown = false;
    callsUnreachable = false;
    if (socketDownTimer) { clearTimeout(socketDownTimer); socketDownTimer = null; }
    announce();
    return;
  }
  if (!socketUp && socketDownTimer) return;
  socketUp = false;
  if (!socketEverUp) return;
  if (socketDownTimer) clearTimeout(socketDownTimer);
  socketDownTimer = setTimeout(() => {
    socketDownTimer = null;
    if (!socketUp) { socketLongDown = true; announce(); }
  }, OFFLINE_GRACE_MS);
}

export function noteReachable(reachable) {
  callsUnreachable = !reachable;
  announce();
}

// Sign-out: nothing is known any more.
export function forgetConnectivity() {
  if (socketDownTimer) { clearTimeout(socketDownTimer); socketDownTimer = null; }
  socketUp = socketEverUp = socketLongDown = callsUnreachable = false;
  lastOnline = true;
}
