// Warnings about what the program found at start-up (credentials it cannot open, a settings
// file kept aside), between the top bar and the cards; each stays until the user closes it.
// Closing one the program waits on (a damaged sync file) tells the program.

import { h } from '../dom.js';
import { call, has } from '../bridge.js';
import { state, subscribe } from '../state.js';
import { openNotices, noticeKey, acknowledgeOperation, noticeAction } from '../logic/notices.js';
import { reloadEnv } from '../dialogs/client-settings.js';
import { icons } from './icons.js';
import { toastError } from './toast.js';

export function createNoticeBar() {
  const closed = new Set();
  const bar = h('div', { class: 'notices', role: 'alert' });
  let shown = '';

  function paint() {
    const notices = openNotices(state.env, closed);
    const keys = notices.map(noticeKey).join('\n\n');
    if (keys === shown) return; // the environment is polled; keep the elements while unchanged
    shown = keys;
    bar.replaceChildren(...notices.map((n) => h('div', { class: 'notice', dataset: { kind: n.kind } },
      h('span', { class: 'notice-icon', html: icons.warn }),
      h('span', { class: 'notice-text', text: n.message }),
      ...actionButton(n),
      h('button', {
        class: 'icon-btn notice-close', type: 'button', title: '关闭', 'aria-label': '关闭', html: icons.close,
        onclick: () => close(n),
      }))));
    bar.hidden = notices.length === 0;
  }

  function actionButton(notice) {
    const action = noticeAction(notice.kind);
    if (!action || !has(action.operation)) return [];
    return [h('button', { class: 'btn btn-small notice-action', type: 'button', text: action.label, onclick: () => act(action) })];
  }

  async function act(action) {
    try {
      await call(action.operation);
    } catch (e) {
      toastError(`操作失败: ${e.message}`);
      return;
    }
    await reloadEnv();
  }

  async function close(notice) {
    const op = acknowledgeOperation(notice.kind);
    if (op && has(op)) {
      try {
        await call(op, notice.kind);
      } catch (e) {
        toastError(`操作失败: ${e.message}`);
        return;
      }
      await reloadEnv();
    }
    closed.add(noticeKey(notice));
    paint();
  }

  subscribe('env', paint);
  paint();
  return bar;
}
