// "全部启动" / "全部停止": they act on the selected accounts, or on all when none is selected.

import { isStartBlocked } from './validity.js';

const isRunning = (a) => a.state === 'starting' || a.state === 'online';

export function batchTargets(list, selected) {
  const chosen = list.filter((a) => selected.has(a.id));
  return chosen.length > 0 ? { accounts: chosen, selection: true } : { accounts: list, selection: false };
}

export function canStartBatch(list, selected) {
  const { accounts } = batchTargets(list, selected);
  return accounts.length > 0 && !accounts.every(isRunning);
}

export function canStopBatch(list, selected) {
  return batchTargets(list, selected).accounts.some((a) => a.state === 'online');
}

/**
 * What "全部启动" does: { op, ids, toasts } where op is 'StartAll', 'StartAccounts' or null
 * (nothing left to start). Accounts already starting or online are left to run; those whose
 * credential is about to lapse are skipped and reported.
 */
export function planStartBatch(list, selected, now) {
  const { accounts, selection } = batchTargets(list, selected);
  const idle = accounts.filter((a) => !isRunning(a));
  const blocked = idle.filter((a) => isStartBlocked(a, now));
  const ids = idle.filter((a) => !isStartBlocked(a, now)).map((a) => a.id);
  const toasts = [];
  if (blocked.length > 0) {
    toasts.push({ text: `已跳过 ${blocked.length} 个授权有效期不足 1 天的账号`, kind: 'error' });
  }
  if (ids.length === 0) return { op: null, ids, toasts };
  toasts.push({
    text: selection ? `正在错峰启动选中的 ${ids.length} 个账号…` : `正在错峰启动 ${ids.length} 个账号…`,
    kind: 'info',
  });
  const op = selection || blocked.length > 0 ? 'StartAccounts' : 'StartAll';
  return { op, ids, toasts };
}

/** What "全部停止" does: { op, ids, doneText }. */
export function planStopBatch(list, selected) {
  const { accounts, selection } = batchTargets(list, selected);
  if (selection) {
    return { op: 'StopAccounts', ids: accounts.map((a) => a.id), doneText: `已停止选中的 ${accounts.length} 个账号` };
  }
  return { op: 'StopAll', ids: [], doneText: '已全部停止' };
}
