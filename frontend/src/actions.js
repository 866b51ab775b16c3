// What the page does with accounts: load the list, start, stop, remove, reorder, batches.

import { call } from './bridge.js';
import { state, storeList, patchAccount, notify, setSelected } from './state.js';
import { isStartBlocked, startRefusedText } from './logic/validity.js';
import { planStartBatch, planStopBatch } from './logic/batch.js';
import { moveId } from './logic/reorder.js';
import { deletedElsewhereCall } from './logic/deleted-elsewhere.js';
import { toast, toastError, toastOk } from './views/toast.js';

let refreshing = false;
let forceQueued = false;

/** Reloads the list; the views redraw only when it changed, or always when forced. */
export async function refreshList({ force = false } = {}) {
  if (refreshing || state.draggingId) {
    // A user's explicit refresh must not be lost to a poll that happens to be running.
    if (force) forceQueued = true;
    return;
  }
  refreshing = true;
  let changed = false;
  try {
    const list = await call('ListAccounts');
    changed = storeList(Array.isArray(list) ? list : []);
    if (state.refreshError) {
      state.refreshError = '';
      changed = true;
    }
  } catch (e) {
    if (state.refreshError !== e.message) changed = true;
    state.refreshError = e.message;
  } finally {
    refreshing = false;
  }
  if (changed || force) notify('list');
  if (forceQueued) {
    forceQueued = false;
    refreshList({ force: true });
  }
}

const refreshSoon = () => setTimeout(() => refreshList(), 500);

export async function startAccount(account, mode) {
  const now = Date.now();
  if (isStartBlocked(account, now)) {
    toastError(startRefusedText(account.credentialExpireAt, now));
    return;
  }
  patchAccount(account.id, { state: 'starting', lastError: '' });
  toast('正在启动…');
  try {
    if (mode) await call('StartAccountMode', account.id, mode);
    else await call('StartAccount', account.id);
    await refreshList();
  } catch (e) {
    patchAccount(account.id, { state: 'failed', lastError: e.message });
    toastError(`启动失败: ${e.message}`);
  }
}

export async function stopAccount(account) {
  try {
    await call('StopAccount', account.id);
    toastOk('已停止');
    refreshSoon();
  } catch (e) {
    toastError(`停止失败: ${e.message}`);
  }
}

/** Throws on failure (the delete dialog reports it). */
export async function removeAccount(account, deleteProfile) {
  await call('RemoveAccount', account.id, !!deleteProfile);
  if (state.selected.has(account.id)) setSelected(account.id, false);
  toastOk('已删除');
  await refreshList({ force: true });
}

/** The user's answer for an account deleted on another computer ('remove' or 'keep'). */
export async function answerDeletedElsewhere(account, answer, deleteProfile = false) {
  const [op, ...args] = deletedElsewhereCall(answer, account, deleteProfile);
  await call(op, ...args);
  if (answer === 'remove') {
    if (state.selected.has(account.id)) setSelected(account.id, false);
    toastOk('已删除');
  } else {
    toastOk('已保留，下次同步会重新上传');
  }
  await refreshList({ force: true });
}

export async function startBatch() {
  const plan = planStartBatch(state.list, state.selected, Date.now());
  for (const t of plan.toasts) toast(t.text, t.kind);
  if (!plan.op) return;
  try {
    if (plan.op === 'StartAll') await call('StartAll');
    else await call('StartAccounts', plan.ids);
  } catch (e) {
    toastError(`启动失败: ${e.message}`);
  }
  refreshSoon();
}

export async function stopBatch() {
  const plan = planStopBatch(state.list, state.selected);
  try {
    if (plan.op === 'StopAll') await call('StopAll');
    else await call('StopAccounts', plan.ids);
    toastOk(plan.doneText);
  } catch (e) {
    toastError(`停止失败: ${e.message}`);
  }
  refreshList({ force: true });
}

export async function reorderAccount(movedId, targetId, after) {
  const ids = moveId(state.list.map((a) => a.id), movedId, targetId, after);
  if (!ids) return;
  const byId = new Map(state.list.map((a) => [a.id, a]));
  storeList(ids.map((id) => byId.get(id)));
  notify('list');
  try {
    await call('ReorderAccounts', ids);
  } catch (e) {
    toastError(`保存账号顺序失败: ${e.message}`);
    await refreshList({ force: true });
  }
}
