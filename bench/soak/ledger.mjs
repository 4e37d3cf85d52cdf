// What every browser tab of the soak received, checked against what was sent.
//
// A tab is one simulated chat page: a chain of WebSocket connections, each
// reconnect resuming from the highest "seq" seen, as the chat client does.
// A message acknowledged by /rpc must reach every tab of every member of its
// channel that was ready when it was sent, unless the tab was told it may
// have missed events: a "resume.failed" message, or a jump in "seq" (a socket
// that fell behind). Such a signal excuses the messages sent between the
// tab's last event before it and the signal itself (plus a delivery slack).
// Anything else missing is an event lost without a signal.

// How long an acknowledged message's event may take to reach a socket.
export const DELIVERY_SLACK_MS = 2000;

export class Tab {
  constructor(user) {
    this.user = user;
    this.readyAt = null;         // first connection open plus a margin for joining the session
    this.cursor = 0;             // highest seq seen, sent as resume_from
    this.connectionSeq = null;   // last seq on the current connection (order check)
    this.lastEventAt = null;
    this.received = new Set();   // message ids of message.created events
    this.lastMessageIdByChannel = new Map();
    this.excused = [];           // [from, to] windows announced by a signal
    this.counts = { events: 0, repeats: 0, reordered: 0, gaps: 0, gapEvents: 0, told: 0 };
    this.reasons = {};
  }

  // A connection opened; `resumed` says whether it asked for replay.
  opened(now, readyMarginMs) {
    if (this.readyAt === null) this.readyAt = now + readyMarginMs;
    this.connectionSeq = this.cursor > 0 ? this.cursor : null;
  }

  // One message from the service (already parsed), received at `now`.
  onMessage(ev, now) {
    if (ev.type === 'resume.failed') {
      this.counts.told += 1;
      this.reasons[ev.reason] = (this.reasons[ev.reason] || 0) + 1;
      this.excuse(now);
      // The cursor stays, as the chat client keeps its last number: the next
      // reconnect resumes from it and the service answers honestly. Dropping
      // it would reconnect without resume_from, as a fresh page that loads
      // everything itself, and leave the reconnect's gap unannounced.
      this.connectionSeq = null;
      return;
    }
    if (typeof ev.seq !== 'number') return;
    this.counts.events += 1;
    if (this.connectionSeq !== null) {
      if (ev.seq <= this.connectionSeq) this.counts.repeats += 1;
      else if (ev.seq > this.connectionSeq + 1) {
        this.counts.gaps += 1;
        this.counts.gapEvents += ev.seq - this.connectionSeq - 1;
        this.excuse(now);
      }
    }
    if (this.connectionSeq === null || ev.seq > this.connectionSeq) this.connectionSeq = ev.seq;
    if (ev.seq > this.cursor) this.cursor = ev.seq;
    this.lastEventAt = now;
    if (ev.type === 'message.created' && ev.message) this.receivedMessage(ev.message);
  }

  receivedMessage(message) {
    const last = this.lastMessageIdByChannel.get(message.channel_id) || 0;
    if (message.id < last) this.counts.reordered += 1;
    else this.lastMessageIdByChannel.set(message.channel_id, message.id);
    this.received.add(message.id);
  }

  excuse(now) {
    this.excused.push([this.lastEventAt ?? this.readyAt ?? now, now]);
  }

  isExcused(message) {
    return this.excused.some(([from, to]) => message.sentAt <= to && message.ackAt + DELIVERY_SLACK_MS >= from);
  }
}

// Checks every acknowledged message against every tab that should have it.
// `messages`: [{ id, channelId, sentAt, ackAt }]; `tabsByChannel`: channel id
// to the tabs of its members; `restarts`: [{ at, upAt }] of the backend.
export function tally(messages, tabsByChannel, restarts) {
  const result = { messages: messages.length, expected: 0, delivered: 0, excused: 0, lost: 0,
    lostMessages: 0, lostNearRestart: 0, lostExamples: [] };
  const nearRestart = (m) => restarts.some((r) => m.sentAt >= r.at && m.sentAt <= (r.upAt ?? r.at) + 10000);
  for (const m of messages) {
    let lostHere = 0;
    for (const tab of tabsByChannel.get(m.channelId) || []) {
      if (tab.readyAt === null || m.sentAt < tab.readyAt) continue;
      result.expected += 1;
      if (tab.received.has(m.id)) result.delivered += 1;
      else if (tab.isExcused(m)) result.excused += 1;
      else lostHere += 1;
    }
    if (lostHere === 0) continue;
    result.lost += lostHere;
    result.lostMessages += 1;
    if (nearRestart(m)) result.lostNearRestart += 1;
    if (result.lostExamples.length < 5) result.lostExamples.push({ id: m.id, channel: m.channelId, tabs: lostHere });
  }
  return result;
}
