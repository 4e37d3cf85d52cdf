// A small WebSocket client over node:http for the soak: custom headers on the
// upgrade (basic authentication through the router), text messages in,
// masked text frames out, and a close handshake. Node 20 has no stable
// WebSocket client, and the soak needs nothing more than this.
import { randomBytes } from 'node:crypto';
import { request } from 'node:http';

const OP_TEXT = 0x1, OP_CLOSE = 0x8, OP_PING = 0x9;

// Opens ws://host:port/path with `headers`; resolves to the connection once
// the upgrade is answered with 101. `onOpen()` runs first, before any
// message; `onText(text, connection)` gets every text message;
// `onClose(reason)` runs once when the connection ends for any reason.
export function openWebSocket(url, headers, { onOpen = () => {}, onText, onClose, timeoutMs = 10000 }) {
  const { hostname, port, pathname, search } = new URL(url);
  return new Promise((resolve, reject) => {
    const req = request({
      host: hostname, port, path: pathname + search, agent: false, timeout: timeoutMs,
      headers: {
        Connection: 'Upgrade', Upgrade: 'websocket', 'Sec-WebSocket-Version': '13',
        'Sec-WebSocket-Key': randomBytes(16).toString('base64'), ...headers,
      },
    });
    req.on('timeout', () => req.destroy(new Error('upgrade timed out')));
    req.on('error', reject);
    req.on('response', (res) => { res.resume(); reject(new Error(`upgrade answered HTTP ${res.statusCode}`)); });
    req.on('upgrade', (res, socket, head) => {
      socket.setTimeout(0);
      socket.setNoDelay(true);
      onOpen();
      const connection = new Connection(socket, onText, onClose);
      resolve(connection);
      if (head.length) connection.received(head);
    });
    req.end();
  });
}

class Connection {
  constructor(socket, onText, onClose) {
    this.socket = socket;
    this.buffer = Buffer.alloc(0);
    this.fragments = [];
    this.onText = onText;
    this.closed = false;
    let closeReason = 'socket ended';
    socket.on('data', (chunk) => this.received(chunk));
    socket.on('error', (err) => { closeReason = err.message; });
    socket.on('close', () => { this.closed = true; onClose(this.closeReason || closeReason); });
  }

  received(chunk) {
    this.buffer = this.buffer.length ? Buffer.concat([this.buffer, chunk]) : chunk;
    this.readFrames();
  }

  readFrames() {
    for (;;) {
      const b = this.buffer;
      if (b.length < 2) return;
      const fin = (b[0] & 0x80) !== 0, opcode = b[0] & 0x0f, masked = (b[1] & 0x80) !== 0;
      let length = b[1] & 0x7f, offset = 2;
      if (length === 126) { if (b.length < 4) return; length = b.readUInt16BE(2); offset = 4; }
      else if (length === 127) { if (b.length < 10) return; length = Number(b.readBigUInt64BE(2)); offset = 10; }
      const maskAt = offset;
      if (masked) offset += 4;
      if (b.length < offset + length) return;
      const payload = Buffer.from(b.subarray(offset, offset + length));
      if (masked) for (let i = 0; i < payload.length; i++) payload[i] ^= b[maskAt + (i & 3)];
      this.buffer = b.subarray(offset + length);
      this.handleFrame(fin, opcode, payload);
    }
  }

  handleFrame(fin, opcode, payload) {
    if (opcode === OP_CLOSE) {
      this.closeReason = `close frame ${payload.length >= 2 ? payload.readUInt16BE(0) : ''}`.trim();
      if (!this.closed) this.writeFrame(OP_CLOSE, payload.subarray(0, 2));
      this.socket.end();
      return;
    }
    if (opcode === OP_PING) { this.writeFrame(0xA, payload); return; }
    if (opcode === OP_TEXT || opcode === 0x0) {
      this.fragments.push(payload);
      if (!fin) return;
      const text = Buffer.concat(this.fragments).toString('utf8');
      this.fragments = [];
      this.onText(text, this);
    }
  }

  writeFrame(opcode, payload) {
    if (this.closed || this.socket.destroyed) return;
    const mask = randomBytes(4);
    const length = payload.length;
    if (length > 0xffff) throw new Error("frames over 64 KiB are not needed here");
    const head = length < 126 ? Buffer.alloc(6) : Buffer.alloc(8);
    head[0] = 0x80 | opcode;
    if (length < 126) head[1] = 0x80 | length;
    else { head[1] = 0x80 | 126; head.writeUInt16BE(length, 2); }
    mask.copy(head, head.length - 4);
    const body = Buffer.from(payload);
    for (let i = 0; i < body.length; i++) body[i] ^= mask[i & 3];
    this.socket.write(Buffer.concat([head, body]));
  }

  send(text) { this.writeFrame(OP_TEXT, Buffer.from(text, 'utf8')); }

  // Sends a normal close and waits (bounded) for the peer to end the connection.
  close(timeoutMs = 2000) {
    if (this.closed) return Promise.resolve();
    return new Promise((resolve) => {
      const timer = setTimeout(() => { this.socket.destroy(); }, timeoutMs);
      this.socket.once('close', () => { clearTimeout(timer); resolve(); });
      this.writeFrame(OP_CLOSE, Buffer.from([0x03, 0xe8]));
      this.socket.end();
    });
  }
}
