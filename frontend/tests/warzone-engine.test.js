// The warzone engine of the shipped operations library (assets/lib.built.js), run in a bare
// script context with a stand-in of the game's internals: whatever the game's request function
// does, a window query answers text, and a local scan survives failing windows.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { dirname, join } from 'node:path';
import vm from 'node:vm';

const libPath = join(dirname(fileURLToPath(import.meta.url)), '..', '..', 'assets', 'lib.built.js');
const libSource = readFileSync(libPath, 'utf8');

// A page in the game scene whose network module answers map windows with `request`.
function gamePage(request) {
  const storage = new Map();
  const window = {
    cc: { director: { getScene: () => ({ name: 'MainScene' }) } },
    __require: (name) => {
      if (name === 'NetMgr') return { NET: { connected: () => true, request, send: () => 1 } };
      if (name === 'GlobalData') return { GLOBAL: { uid: 1001, serverId: 1 } };
      return null;
    },
    localStorage: {
      getItem: (k) => (storage.has(k) ? storage.get(k) : null),
      setItem: (k, v) => storage.set(k, String(v)),
    },
    console: { log() {} },
    setInterval: () => 0,
    setTimeout: (fn) => setImmediate(fn),
    dispatchEvent() {},
    CustomEvent: class {},
    Promise,
    JSON,
  };
  window.window = window;
  vm.runInNewContext(libSource, window);
  return window;
}

const answer = { ok: true, points: [{ x: 1, y: 2 }] };
const unwritable = (() => { try { JSON.stringify(1n); } catch (e) { return e.message; } })();
const requestCases = [
  ['throws', () => { throw new Error('网络模块坏了'); }, { ok: false, err: '网络模块坏了' }],
  ['returns nothing', () => undefined, { ok: false, err: '查询失败' }],
  ['returns a plain answer', () => answer, { ok: true, err: '', points: answer.points }],
  ['returns a number', () => 7, { ok: false, err: '查询失败' }],
  ['rejects', () => Promise.reject(new Error('请求超时')), { ok: false, err: '请求超时' }],
  ['resolves', () => Promise.resolve(answer), { ok: true, err: '', points: answer.points }],
  ['resolves to points that cannot be written out', () => Promise.resolve({ ok: true, points: [{ x: 1n }] }), { ok: false, err: unwritable }],
];

for (const [name, request, expected] of requestCases) {
  test(`queryWindow answers a promise of text when the request ${name}`, async () => {
    const page = gamePage(request);
    let reply;
    assert.doesNotThrow(() => { reply = page.__VN_TASKS.warzone.queryWindow({ k: 17, x: 3, y: 4 }); });
    assert.equal(typeof reply.then, 'function');
    const text = await reply;
    assert.equal(typeof text, 'string');
    const parsed = JSON.parse(text);
    assert.deepEqual({ ...parsed }, { ok: expected.ok, k: 17, x: 3, y: 4, points: expected.points || [], err: expected.err });
  });
}

test('a local scan reports failing windows and leaves the engine free', async () => {
  let n = 0;
  const page = gamePage((cmd, body) => {
    n += 1;
    if (n === 1) throw new Error('同步抛出');
    if (n === 2) return Promise.reject(new Error('被拒绝'));
    if (n === 3) return 'not an answer';
    return Promise.resolve({ ok: true, points: [{ x: body.x, y: body.y }] });
  });
  const wz = page.__VN_TASKS.warzone;
  const windows = [{ x: 1, y: 0 }, { x: 2, y: 0 }, { x: 3, y: 0 }, { x: 4, y: 0 }];
  assert.doesNotThrow(() => wz.search(17, windows, 1));
  assert.equal(JSON.parse(wz.canScan(17)).busy, true);
  const deadline = Date.now() + 20000;
  while (JSON.parse(wz.canScan(17)).busy && Date.now() < deadline) await new Promise((r) => setTimeout(r, 5));
  assert.deepEqual(JSON.parse(wz.canScan(17)), { ok: true, busy: false, why: '' });
  const results = JSON.parse(JSON.stringify(wz.results())).map((r) => ({ ok: r.ok, x: r.x, err: r.err }));
  assert.deepEqual(results, [
    { ok: false, x: 1, err: '同步抛出' },
    { ok: false, x: 2, err: '被拒绝' },
    { ok: false, x: 3, err: '查询失败' },
    { ok: true, x: 4, err: '' },
  ]);
});

test('with the desktop present a search goes to the outbox instead', () => {
  const page = gamePage(() => { throw new Error('must not be asked'); });
  page.__VN_WZ_HOST = Date.now();
  const id = page.__VN_TASKS.warzone.search(17, [{ x: 1, y: 2 }], 250);
  assert.equal(page.__VN_WZJOB_OUT.length, 1);
  assert.deepEqual({ ...page.__VN_WZJOB_OUT[0], windows: [...page.__VN_WZJOB_OUT[0].windows].map((w) => ({ ...w })) },
    { id, action: 'start', k: 17, gapMs: 250, windows: [{ x: 1, y: 2 }] });
  assert.equal(JSON.parse(page.__VN_TASKS.warzone.canScan(17)).busy, false);
});
