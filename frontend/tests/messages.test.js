import { test } from 'node:test';
import assert from 'node:assert/strict';
import { sessionClosedText, syncResultText, sceneAppliedText, captureSavedText, formatBytes, progressTexts } from '../src/logic/messages.js';

test('session-closed toast', () => {
  const cases = [
    [{ id: 'x1', name: '甲', reason: '被挤下线' }, '甲：被挤下线，已关闭游戏实例'],
    [{ id: 'x1', name: '', reason: '' }, 'x1：登录状态异常，已关闭游戏实例'],
    [{}, '账号：登录状态异常，已关闭游戏实例'],
    [null, '账号：登录状态异常，已关闭游戏实例'],
  ];
  for (const [payload, want] of cases) assert.equal(sessionClosedText(payload), want, JSON.stringify(payload));
});

test('sync result', () => {
  const cases = [
    [{ ok: false, reason: '未登录' }, '未登录，无法同步（请先登录账号）', true],
    [{ ok: true, pulled: 2, merged: 1, pushed: 0, deleted: 3, failed: 0 }, '已同步：拉取 2 · 合并 1 · 推送 0 · 删除 3', false],
    [{ ok: true, pulled: 0, merged: 0, pushed: 4, deleted: 0, failed: 1 }, '已同步：拉取 0 · 合并 0 · 推送 4 · 删除 0 · 失败 1', true],
  ];
  for (const [result, text, error] of cases) assert.deepEqual(syncResultText(result), { text, error }, JSON.stringify(result));
});

test('scene switch answer', () => {
  const cases = [
    [{ ok: true, name: '打野', on: 5, off: 2, opt: 1 }, '已切到「打野」：开 5 · 关 2 · 设置改 1', false],
    [{ ok: true, name: '挂机', on: 0, off: 3 }, '已切到「挂机」：开 0 · 关 3 · 设置改 0', false],
    [{ ok: false, why: '场景不存在' }, '切换失败：场景不存在', true],
  ];
  for (const [value, text, error] of cases) assert.deepEqual(sceneAppliedText(value), { text, error });
});

test('capture saved toast picks the outcome', () => {
  const cases = [
    [{ name: '甲', uid: '9', updated: false }, '已添加账号: 甲'],
    [{ name: '', uid: '9', updated: true, restarted: false }, '已更新授权信息: 9'],
    [{ name: '甲', uid: '9', updated: true, restarted: true }, '已更新授权信息，正在重启: 甲'],
  ];
  for (const [result, want] of cases) assert.equal(captureSavedText(result), want);
});

test('download sizes and progress', () => {
  for (const [n, want] of [[0, '0 B'], [1023, '1023 B'], [1024, '1.0 KB'], [1536, '1.5 KB'], [5 * 1024 * 1024 + 1, '5.0 MB']]) {
    assert.equal(formatBytes(n), want);
  }
  assert.deepEqual(progressTexts({ phase: 'verifying', downloaded: 2048, total: 2048, percent: 100 }),
    { phase: '正在校验安装包…', percent: 100, sizes: '2.0 KB / 2.0 KB' });
  assert.deepEqual(progressTexts({ phase: 'downloading', downloaded: 10, total: -1, percent: 0 }),
    { phase: '正在下载更新包…', percent: null, sizes: '10 B' });
});
