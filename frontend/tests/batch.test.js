import { test } from 'node:test';
import assert from 'node:assert/strict';
import { canStartBatch, canStopBatch, planStartBatch, planStopBatch } from '../src/logic/batch.js';
import { DAY, HOUR } from '../src/logic/time.js';

const now = 1_700_000_000_000;
const acct = (id, state, expireIn = 20 * DAY) => ({ id, state, credentialExpireAt: expireIn === 0 ? 0 : now + expireIn });

test('batch buttons are enabled by the state of their set', () => {
  const list = [acct('a', 'online'), acct('b', 'stopped'), acct('c', 'starting'), acct('d', 'failed')];
  const cases = [
    // list, selected, start enabled, stop enabled
    [[], [], false, false],
    [list, [], true, true],
    [list, ['a'], false, true],
    [list, ['a', 'c'], false, true],
    [list, ['c'], false, false],
    [list, ['b', 'd'], true, false],
    [list, ['gone'], true, true], // a selection of vanished ids acts like no selection
  ];
  for (const [l, sel, start, stop] of cases) {
    const s = new Set(sel);
    assert.equal(canStartBatch(l, s), start, `start ${sel}`);
    assert.equal(canStopBatch(l, s), stop, `stop ${sel}`);
  }
});

test('starting a batch skips running accounts and those whose credential lapses within a day', () => {
  const list = [
    acct('a', 'stopped'),
    acct('b', 'stopped', 2 * HOUR),
    acct('c', 'online', 2 * HOUR),
    acct('d', 'failed', -DAY),
    acct('e', 'stopped', 0),
    acct('f', 'starting'),
  ];
  const cases = [
    [[], 'StartAccounts', ['a', 'e'], ['已跳过 2 个授权有效期不足 1 天的账号', '正在错峰启动 2 个账号…']],
    [['a', 'c'], 'StartAccounts', ['a'], ['正在错峰启动选中的 1 个账号…']],
    [['b', 'd'], null, [], ['已跳过 2 个授权有效期不足 1 天的账号']],
    [['c', 'f'], null, [], []],
  ];
  for (const [sel, op, ids, texts] of cases) {
    const plan = planStartBatch(list, new Set(sel), now);
    assert.equal(plan.op, op, `op ${sel}`);
    assert.deepEqual(plan.ids, ids, `ids ${sel}`);
    assert.deepEqual(plan.toasts.map((t) => t.text), texts, `toasts ${sel}`);
  }
});

test('with nothing selected and nothing skipped the whole list starts', () => {
  const plan = planStartBatch([acct('a', 'stopped'), acct('b', 'online'), acct('c', 'failed')], new Set(), now);
  assert.equal(plan.op, 'StartAll');
  assert.deepEqual(plan.toasts.map((t) => t.text), ['正在错峰启动 2 个账号…']);
});

test('stopping a batch stops the selection, else everything', () => {
  const list = ['a', 'b', 'c', 'd', 'e'].map((id) => acct(id, 'online'));
  assert.deepEqual(planStopBatch(list, new Set(['b', 'd'])), { op: 'StopAccounts', ids: ['b', 'd'], doneText: '已停止选中的 2 个账号' });
  assert.deepEqual(planStopBatch(list, new Set()), { op: 'StopAll', ids: [], doneText: '已全部停止' });
});
