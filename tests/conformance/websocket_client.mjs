// Runs the live route's WebSocket conformance table with npm's ws, a strict
// client: every frame the service sends must pass its checks, and each
// case's answer must be the one in the table.
//
//   node websocket_client.mjs UI_SOCKET CASES_JSON
// Prints "ok <case>" or "FAIL <case>: <why>" per case; exits 1 on any failure.
import { randomBytes } from 'node:crypto';
import { readFileSync } from 'node:fs';
import { once } from 'node:events';
import WebSocket from 'ws';

const WAIT_MS = 10000;  // any one answer may take this long

// A client frame built byte by byte, for what the library refuses to send.
function rawFrame(first, payload, masked) {
  const maskBit = masked ? 0x80 : 0;
  let head;
  if (payload.length <= 125) head = Buffer.from([first, maskBit | payload.length]);
  else if (payload.length <= 0xffff) head = Buffer.from([first, maskBit | 126, payload.length >> 8, payload.length & 0xff]);
  else throw new Error('not needed here');
  if (!masked) return Buffer.concat([head, payload]);
  const key = randomBytes(4);
  return Buffer.concat([head, key, Buffer.from(payload.map((b, i) => b ^ key[i % 4]))]);
}

function within(promise, what) {
  let timer;
  const timeout = new Promise((_, reject) => { timer = setTimeout(() => reject(new Error('no ' + what)), WAIT_MS); });
  return Promise.race([promise, timeout]).finally(() => clearTimeout(timer));
}

async function runCase(socketPath, testCase) {
  const { expect } = testCase;
  const ws = new WebSocket('ws+unix://' + socketPath + ':' + (testCase.path || '/ws/user/7'));
  const pongs = [];
  const texts = [];
  let arrived = () => {};
  ws.on('pong', (data) => { pongs.push(data.toString('hex')); arrived(); });
  ws.on('message', (data, isBinary) => { texts.push(isBinary ? null : data.toString()); arrived(); });
  const closed = once(ws, 'close');
  const failed = once(ws, 'error').then(([error]) => { throw error; });
  const until = (ready, what) => within(Promise.race([failed, new Promise((resolve) => {
    arrived = () => { if (ready()) resolve(); };
    arrived();
  })]), what);
  await within(Promise.race([once(ws, 'open'), failed]), 'handshake');
  if ('extensions' in expect && ws.extensions !== expect.extensions)
    return `extensions ${JSON.stringify(ws.extensions)}, expected ${JSON.stringify(expect.extensions)}`;

  const expectedPongs = [];
  for (const frame of testCase.frames) {
    const payload = Buffer.from(frame.payload, 'hex');
    if (frame.raw) ws._socket.write(rawFrame(frame.first, payload, frame.masked));
    else if (frame.op === 'ping') { ws.ping(payload); expectedPongs.push(frame.payload); }
    else if (frame.op === 'pong') ws.pong(payload);
    else if (frame.op === 'close') ws.close(payload.readUInt16BE(0), payload.subarray(2));
    else ws.send(payload, { binary: frame.op === 'binary', fin: frame.fin });
  }
  await until(() => pongs.length >= expectedPongs.length, 'pong');
  if (pongs.join() !== expectedPongs.join()) return `pongs ${pongs.join()}, expected ${expectedPongs.join()}`;
  const wantedTexts = expect.texts || [];
  await until(() => texts.length >= wantedTexts.length, 'text');
  if (texts.join('\n') !== wantedTexts.join('\n')) return `texts ${JSON.stringify(texts)}, expected ${JSON.stringify(wantedTexts)}`;
  if ('close' in expect) {
    const [code] = await within(Promise.race([closed, failed]), 'close');
    return code === expect.close ? null : `closed with ${code}, expected ${expect.close}`;
  }
  if (expect.open) {
    ws.ping(Buffer.from('probe'));
    await until(() => pongs.includes(Buffer.from('probe').toString('hex')), 'pong to the probe');
    ws.close(1000, 'done');
    const [code] = await within(Promise.race([closed, failed]), 'close');
    if (code !== 1000) return `the closing handshake ended with ${code}`;
  }
  return null;
}

const [socketPath, casesPath] = process.argv.slice(2);
const { cases } = JSON.parse(readFileSync(casesPath, 'utf8'));
let failures = 0;
for (const testCase of cases) {
  let problem;
  try {
    problem = await runCase(socketPath, testCase);
  } catch (error) {  // the library found the service's answer invalid, or a wait ran out
    problem = `${error.name}: ${error.message}`;
  }
  if (problem) failures++;
  console.log(problem ? `FAIL ${testCase.name}: ${problem}` : `ok ${testCase.name}`);
}
process.exitCode = failures ? 1 : 0;
