// "删除账号": confirm, optionally with the browser profile.

import { h } from '../dom.js';
import { removeAccount } from '../actions.js';
import { openDialog } from './dialog.js';

export function openDelete(account) {
  const wipe = h('input', { type: 'checkbox', checked: true });
  openDialog({
    title: '删除账号',
    kind: 'delete',
    body: [
      h('p', { class: 'dialog-lead' }, '确定删除 ', h('b', { text: account.name || account.uid || account.id }), ' 吗？'),
      h('label', { class: 'check-row' }, wipe, h('span', { class: 'check-text' },
        h('span', { class: 'check-label', text: '同时删除浏览器数据（含登录态）' }),
        h('small', { class: 'check-hint', text: '不勾选时保留该账号的浏览器资料目录，之后可以手动清理。' }))),
    ],
    buttons: [{ text: '删除', kind: 'danger', action: () => removeAccount(account, wipe.checked) }],
  });
}
