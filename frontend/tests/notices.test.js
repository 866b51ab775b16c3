import { test } from 'node:test';
import assert from 'node:assert/strict';
import { openNotices, noticeKey, noticeAction } from '../src/logic/notices.js';

const key = { kind: 'credentials-unreadable', message: '1 个账号（甲）保存的登录凭证无法用当前的凭据密钥解开' };
const settings = { kind: 'settings-unreadable', message: 'settings.json 无法读取，已另存一份' };

test('start-up notices to show', () => {
  const none = new Set();
  const cases = [
    ['no environment yet', null, none, []],
    ['no notices key', { version: '1.0.20' }, none, []],
    ['not a list', { notices: { kind: 'x', message: 'y' } }, none, []],
    ['in order', { notices: [key, settings] }, none, [key, settings]],
    ['repeats once', { notices: [key, key] }, none, [key]],
    ['unusable entries skipped', { notices: [null, 'text', { kind: 'x' }, { kind: 'x', message: '' }, { message: 42 }, settings] }, none, [settings]],
    ['missing kind still shown', { notices: [{ message: '注意' }] }, none, [{ kind: '', message: '注意' }]],
    ['closed ones stay closed', { notices: [key, settings] }, new Set([noticeKey(key)]), [settings]],
    ['a changed message shows again', { notices: [{ ...key, message: '2 个账号（甲、乙）保存的登录凭证无法用当前的凭据密钥解开' }] },
      new Set([noticeKey(key)]), [{ ...key, message: '2 个账号（甲、乙）保存的登录凭证无法用当前的凭据密钥解开' }]],
  ];
  for (const [name, env, closed, want] of cases) assert.deepEqual(openNotices(env, closed), want, name);
});

test('a restore under way offers to cancel it; other notices offer no action', () => {
  assert.deepEqual(noticeAction('resume-running'), { label: '取消恢复', operation: 'CancelResume' });
  for (const kind of ['resume-record-damaged', 'accsync-unreadable', '', 'toString', '__proto__']) {
    assert.equal(noticeAction(kind), null, kind);
  }
});
