// The benchmark input: DevTools "Network.webSocketFrameReceived" messages, each carrying one
// binary game message (12-byte header, masked body of format 0 with a ~300-byte JSON payload),
// as the browser sends them. Deterministic, so every run and both programs see the same bytes.
import { writeFileSync } from 'node:fs';

function mask(body, seq) {
  const key = [(seq >>> 24) | 1, ((seq >>> 16) & 0xff) | 1, ((seq >>> 8) & 0xff) | 1, (seq & 0xff) | 1];
  const out = Buffer.allocUnsafe(body.length);
  for (let i = 0; i < body.length; i++) out[i] = body[i] ^ key[i % 4];
  return out;
}

function gamePayload(i) {
  return JSON.stringify({
    c: 10007,
    o: 5000 + i,
    d: {
      marchId: `m-${1000000 + i * 7919}`,
      uid: 1234567 + i,
      serverId: 887,
      x: (i * 37) % 1024,
      y: (i * 91) % 1024,
      state: i % 5,
      troops: [{ id: 101, n: 5000 + i }, { id: 102, n: 4200 }, { id: 205, n: 120 + (i % 9) }],
      startAt: 1712345678901 + i,
      endAt: 1712345699901 + i,
      name: i % 3 ? '王者之师' : 'Iron Legion',
      speedUp: i % 2 === 0,
      alliance: 'ABC',
      power: 98765432.5 + i,
    },
  });
}

export function frameMessages(count) {
  const messages = [];
  for (let i = 0; i < count; i++) {
    const seq = (0x1234 + i * 2654435761) >>> 0;
    const body = Buffer.concat([Buffer.from([0]), Buffer.from(gamePayload(i), 'utf8')]);
    const header = Buffer.alloc(12);
    header.writeInt32BE(10007, 0);
    header.writeUInt32BE(seq, 4);
    header.writeInt32BE(body.length, 8);
    const frame = Buffer.concat([header, mask(body, seq)]);
    messages.push(JSON.stringify({
      method: 'Network.webSocketFrameReceived',
      params: {
        requestId: '31337.42',
        timestamp: 81234.567891 + i,
        response: { opcode: 2, mask: false, payloadData: frame.toString('base64') },
      },
    }));
  }
  return messages;
}

// node messages.mjs <file> [count]: one message per line.
if (import.meta.url === `file://${process.argv[1]}`) {
  const [file, count = '256'] = process.argv.slice(2);
  writeFileSync(file, frameMessages(Number(count)).join('\n') + '\n');
}
