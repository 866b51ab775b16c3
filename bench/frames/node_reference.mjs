// The same frame path in plain Node, as a yardstick: JSON.parse of the DevTools message,
// Buffer Base64, the header, an unmasking loop, JSON.parse of the body and a bounded history
// with per-command counts. Prints frames per second.
import { readFileSync } from 'node:fs';

class Monitor {
  constructor(maxFrames) {
    this.maxFrames = maxFrames;
    this.frames = [];
    this.oldest = 0;
    this.stats = new Map();
    this.lastInbound = 0;
  }

  onFrameReceived(params) {
    const response = params && params.response;
    if (!response || response.opcode !== 2 || typeof response.payloadData !== 'string') return;
    this.processBytes(Buffer.from(response.payloadData, 'base64'), 'in');
  }

  processBytes(buf, dir) {
    if (buf.length < 12) return;
    const frame = { Dir: dir, Cmd: buf.readInt32BE(0), Seq: buf.readInt32BE(4), Len: buf.readInt32BE(8),
                    Format: 0, JSON: undefined, Raw: null, At: Date.now() };
    if (frame.Len > 0 && buf.length >= 12 + frame.Len) {
      frame.Raw = Buffer.from(buf.subarray(12, 12 + frame.Len));
      const key = [buf[4] | 1, buf[5] | 1, buf[6] | 1, buf[7] | 1];
      const body = Buffer.allocUnsafe(frame.Len);
      for (let i = 0; i < frame.Len; i++) body[i] = frame.Raw[i] ^ key[i & 3];
      frame.Format = body[0];
      if (frame.Format === 0 && frame.Len > 1) {
        try { frame.JSON = JSON.parse(body.toString('utf8', 1)); } catch { /* stays absent */ }
      }
    }
    if (this.frames.length < this.maxFrames) this.frames.push(frame);
    else { this.frames[this.oldest] = frame; this.oldest = (this.oldest + 1) % this.maxFrames; }
    if (dir === 'in') {
      this.stats.set(frame.Cmd, (this.stats.get(frame.Cmd) || 0) + 1);
      this.lastInbound = frame.At;
    }
  }
}

function dispatch(monitor, text) {
  let msg;
  try { msg = JSON.parse(text); } catch { return; }
  if (msg.method === 'Network.webSocketFrameReceived') monitor.onFrameReceived(msg.params);
}

const [file, seconds = '2'] = process.argv.slice(2);
const messages = readFileSync(file, 'utf8').split('\n').filter(Boolean);
const monitor = new Monitor(500);

// Warm up the JIT, then time whole passes over the messages for the given duration.
for (let round = 0; round < 200; round++) for (const m of messages) dispatch(monitor, m);
const limit = BigInt(Math.round(Number(seconds) * 1e9));
let frames = 0;
const start = process.hrtime.bigint();
let elapsed = 0n;
while (elapsed < limit) {
  for (const m of messages) dispatch(monitor, m);
  frames += messages.length;
  elapsed = process.hrtime.bigint() - start;
}
if (monitor.frames.length !== 500 || monitor.stats.get(10007) !== frames + 200 * messages.length) {
  throw new Error('reference monitor did not record every frame');
}
console.log(JSON.stringify({ frames_per_second: frames / (Number(elapsed) / 1e9) }));
