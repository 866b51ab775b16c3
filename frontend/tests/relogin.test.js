import { test } from 'node:test';
import assert from 'node:assert/strict';
import { reloginText } from '../src/logic/relogin.js';

const now = 1_700_000_000_000;

test('an armed re-login counts down in whole minutes, rounded up', () => {
  const cases = [
    [30_000, '将在 1 分钟后自动重登'],
    [60_000, '将在 1 分钟后自动重登'],
    [61_000, '将在 2 分钟后自动重登'],
    [15 * 60_000, '将在 15 分钟后自动重登'],
    [-5_000, '将在 1 分钟后自动重登'], // due, the start not yet seen
  ];
  for (const [ahead, want] of cases) {
    assert.equal(reloginText({ state: 'stopped', reloginAt: now + ahead }, now), want, String(ahead));
  }
});

test('the duplicate-login back-off says the account is in use elsewhere', () => {
  const a = { state: 'stopped', reloginAt: now + 30 * 60_000, reloginBackoff: true };
  assert.equal(reloginText(a, now), '在别处登录中，30 分钟后再试');
});

test('nothing while none is armed or the account runs again', () => {
  assert.equal(reloginText({ state: 'failed', lastError: '超时' }, now), '');
  assert.equal(reloginText({ state: 'stopped', reloginAt: 0 }, now), '');
  for (const state of ['starting', 'online']) {
    assert.equal(reloginText({ state, reloginAt: now + 60_000 }, now), '', state);
  }
  assert.equal(reloginText({ state: 'failed', reloginAt: now + 120_000 }, now), '将在 2 分钟后自动重登');
});
