// The Node reference for roundtrip_bench: the same Runtime.evaluate("1+1") round trips over
// the `ws` package directly (its folder comes in WS_DIR), with the same warm-up, rounds and
// output format.
import { createRequire } from 'node:module';

const require = createRequire(`${process.env.WS_DIR}/node_modules/`);
const WebSocket = require('ws');

const args = Object.fromEntries(
  process.argv.slice(2).reduce((pairs, v, i, all) => (i % 2 === 0 ? [...pairs, [v, all[i + 1]]] : pairs), []),
);
const url = args['--url'];
const count = Number(args['--count'] ?? 2000);
const rounds = Number(args['--rounds'] ?? 5);

const ws = new WebSocket(url, { perMessageDeflate: false });
await new Promise((resolve, reject) => {
  ws.once('open', resolve);
  ws.once('error', reject);
});

let nextId = 0;
const pending = new Map();
ws.on('message', (data) => {
  const msg = JSON.parse(data);
  if (!msg.id) return;
  const resolve = pending.get(msg.id);
  if (!resolve) return;
  pending.delete(msg.id);
  resolve(msg);
});

function evaluate() {
  const id = ++nextId;
  return new Promise((resolve, reject) => {
    pending.set(id, (msg) => {
      if (msg.error || msg.result?.result?.value !== 2) reject(new Error(JSON.stringify(msg)));
      else resolve();
    });
    ws.send(JSON.stringify({
      id,
      method: 'Runtime.evaluate',
      params: { expression: '1+1', returnByValue: true, awaitPromise: true, timeout: 30000 },
    }));
  });
}

async function sequential(n) {
  const start = process.hrtime.bigint();
  for (let i = 0; i < n; i++) await evaluate();
  return Number(process.hrtime.bigint() - start) / 1e9;
}

async function concurrent(n) {
  const start = process.hrtime.bigint();
  await Promise.all(Array.from({ length: n }, evaluate));
  return Number(process.hrtime.bigint() - start) / 1e9;
}

const median = (v) => [...v].sort((a, b) => a - b)[Math.floor(v.length / 2)];

await sequential(200);
await concurrent(200);
for (const [mode, run] of [['sequential', sequential], ['concurrent', concurrent]]) {
  const seconds = [];
  for (let r = 0; r < rounds; r++) seconds.push(await run(count));
  const s = median(seconds);
  console.log(JSON.stringify({ impl: 'node ws', mode, count, seconds: s, rate: count / s }));
}
ws.close();
