import { test } from 'node:test';
import assert from 'node:assert/strict';
import { discoverOperations, has, hasAll, call, on } from '../src/bridge.js';

const op = (result) => async () => result;

test('operation discovery follows what the shell offers', async () => {
  const cases = [
    ['list of names', { ListOperations: op(['ListAccounts', 'StartAll']), ListAccounts: op([]) }, { ListAccounts: true, StartAll: true, TileWindows: false }],
    ['no listing', { ListAccounts: op([]) }, { ListAccounts: true, TileWindows: true }],
    ['listing fails', { ListOperations: async () => { throw new Error('x'); } }, { TileWindows: true }],
    ['listing is not names', { ListOperations: op({ a: 1 }) }, { TileWindows: true }],
    ['no bridge', undefined, { ListAccounts: false }],
  ];
  for (const [label, app, want] of cases) {
    globalThis.vnApp = app;
    await discoverOperations();
    for (const [name, bound] of Object.entries(want)) assert.equal(has(name), bound, `${label}: ${name}`);
  }
  globalThis.vnApp = { ListOperations: op(['StartAll']) };
  await discoverOperations();
  assert.equal(hasAll('StartAll', 'StartAccounts'), false);
  delete globalThis.vnApp;
});

test('calls pass arguments and turn every failure into an Error with the text', async () => {
  const seen = [];
  globalThis.vnApp = {
    StartAccountMode: async (...args) => { seen.push(args); return null; },
    Fails: async () => { throw '账号不存在: x'; }, // eslint-disable-line no-throw-literal
    Throws: () => { throw new Error('同步失败'); },
  };
  await discoverOperations();
  assert.equal(await call('StartAccountMode', 'id1', 'headless'), null);
  assert.deepEqual(seen, [['id1', 'headless']]);
  for (const [name, text] of [['Fails', '账号不存在: x'], ['Throws', '同步失败'], ['Missing', '功能不可用: Missing']]) {
    await assert.rejects(call(name), (e) => e instanceof Error && e.message === text, name);
  }
  delete globalThis.vnApp;
});

test('a throwing event handler does not reach the shell', () => {
  const handlers = {};
  globalThis.vnEvents = { on: (name, h) => { handlers[name] = h; } };
  let got = null;
  on('vn:shown', () => { throw new Error('boom'); });
  on('vn:session-closed', (p) => { got = p; });
  const quiet = console.error;
  console.error = () => {};
  try {
    assert.doesNotThrow(() => handlers['vn:shown']());
  } finally {
    console.error = quiet;
  }
  handlers['vn:session-closed']({ id: 'a' });
  assert.deepEqual(got, { id: 'a' });
  delete globalThis.vnEvents;
});
