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

// What the page's own once-a-second timers do, run on demand: secondPasses(page).
const pageTimers = new WeakMap();
function secondPasses(page) {
  for (const fn of pageTimers.get(page)) fn();
}

// A page in the game scene whose network module answers map windows with `request`. Task
// reports land in page.reports.
function gamePage(request) {
  const storage = new Map();
  const timers = [];
  const reports = [];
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
    __vnTaskLog: (line) => reports.push(line),
    setInterval: (fn) => timers.push(fn),
    setTimeout: (fn) => setImmediate(fn),
    dispatchEvent() {},
    CustomEvent: class {},
    Promise,
    JSON,
  };
  window.window = window;
  vm.runInNewContext(libSource, window);
  pageTimers.set(window, timers);
  Object.defineProperty(window, 'reports', { value: reports });
  return window;
}

// Waits until the page's own scan has ended.
async function scanEnded(wz) {
  const deadline = Date.now() + 20000;
  while (JSON.parse(wz.canScan(17)).busy && Date.now() < deadline) await new Promise((r) => setTimeout(r, 5));
  return !JSON.parse(wz.canScan(17)).busy;
}

const rowOf = (n) => Array.from({ length: n }, (_, x) => ({ x, y: 3 }));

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

for (const phase of ['no-engines', 'rejected']) {
  test(`a search the desktop answers "${phase}" is scanned by the page itself`, async () => {
    const asked = [];
    const page = gamePage((cmd, body) => {
      asked.push(body.x);
      return Promise.resolve({ ok: true, points: [{ x: body.x, y: body.y }] });
    });
    const wz = page.__VN_TASKS.warzone;
    page.__VN_WZ_HOST = Date.now();
    const id = wz.search(17, rowOf(3), 1);
    assert.equal(page.__VN_WZJOB_OUT.length, 1);
    page.__VN_WZJOB = { id, phase: 'starting', done: 0, total: 3, engines: 0, at: Date.now() };
    secondPasses(page);
    assert.deepEqual(asked, [], 'nothing is scanned while the desktop is still on it');
    page.__VN_WZJOB = { id, phase, done: 0, total: 0, engines: 0, why: '没有可用引擎', at: Date.now() };
    secondPasses(page);
    assert.ok(await scanEnded(wz));
    assert.deepEqual(asked, [0, 1, 2]);
    assert.deepEqual(JSON.parse(JSON.stringify(wz.results())).map((r) => [r.ok, r.x]), [[true, 0], [true, 1], [true, 2]]);
    assert.deepEqual({ ...wz.status() }, { id, phase: 'done', done: 3, total: 3 });
    assert.ok(page.reports.some((l) => l.includes('桌面端未接手（没有可用引擎），本页自行搜索')), page.reports.join('\n'));
    // Once taken back, the same answer read again starts nothing more.
    secondPasses(page);
    wz.status();
    assert.ok(await scanEnded(wz));
    assert.deepEqual(asked, [0, 1, 2]);
  });
}

test('a search the desktop runs, ends or that the page stopped is never scanned twice', async () => {
  let asked = 0;
  const page = gamePage(() => { asked += 1; return Promise.resolve({ ok: true, points: [] }); });
  const wz = page.__VN_TASKS.warzone;
  page.__VN_WZ_HOST = Date.now();
  const ran = wz.search(17, rowOf(2), 1);
  page.__VN_WZJOB = { id: ran, phase: 'running', done: 0, total: 2, engines: 1 };
  secondPasses(page);
  page.__VN_WZJOB = { id: ran, phase: 'no-engines', done: 0, total: 2, engines: 0 };
  secondPasses(page);
  const stopped = wz.search(17, rowOf(2), 1);
  wz.stop(stopped);
  page.__VN_WZJOB = { id: stopped, phase: 'rejected', done: 0, total: 0, engines: 0 };
  secondPasses(page);
  const other = wz.search(17, rowOf(2), 1);
  page.__VN_WZJOB = { id: 'someone-else', phase: 'no-engines', done: 0, total: 0, engines: 0 };
  secondPasses(page);
  assert.ok(other);
  assert.equal(JSON.parse(wz.canScan(17)).busy, false);
  assert.equal(asked, 0);
});

test('a search takes as many windows as the desktop accepts, 2000, and says when it cuts', () => {
  const page = gamePage(() => { throw new Error('must not be asked'); });
  const wz = page.__VN_TASKS.warzone;
  page.__VN_WZ_HOST = Date.now();
  wz.search(17, rowOf(2000), 300);
  assert.equal(page.__VN_WZJOB_OUT[0].windows.length, 2000);
  assert.ok(!page.reports.some((l) => l.includes('只取前')), page.reports.join('\n'));
  wz.search(17, rowOf(2500), 300);
  assert.equal(page.__VN_WZJOB_OUT[1].windows.length, 2000);
  assert.ok(page.reports.some((l) => l.includes('战区 17 搜索只取前 2000 个窗口（共 2500 个）')), page.reports.join('\n'));
  // A smaller cap of the user's own still holds.
  assert.equal(page.__VN_TASKS.setSetting('warzone-engine', 'maxWindows', 50).ok, true);
  wz.search(17, rowOf(60), 300);
  assert.equal(page.__VN_WZJOB_OUT[2].windows.length, 50);
});
