// "删除账号": confirm, optionally with the browser profile. For an account deleted on another
// computer the same question removes it here only.

import { h } from '../dom.js';
import { removeAccount, answerDeletedElsewhere } from '../actions.js';
import { openDialog } from './dialog.js';

export function openDeleteDeletedElsewhere(account) {
  openDelete(account, {
    note: '这个账号已在其他电脑删除，云端已没有它；这里只删除本机的账号。',
    remove: (wipe) => answerDeletedElsewhere(account, 'remove', wipe),
  });
}

export function openDelete(account, { note = '', remove = (wipe) => removeAccount(account, wipe) } = {}) {
  const wipe = h('input', { type: 'checkbox', checked: true });
  openDialog({
    title: '删除账号',
    kind: 'delete',
    body: [
      h('p', { class: 'dialog-lead' }, '确定删除 ', h('b', { text: account.name || account.uid || account.id }), ' 吗？'),
      note ? h('p', { class: 'dialog-note', text: note }) : null,
      h('label', { class: 'check-row' }, wipe, h('span', { class: 'check-text' },
        h('span', { class: 'check-label', text: '同时删除浏览器数据（含登录态）' }),
        h('small', { class: 'check-hint', text: '不勾选时保留该账号的浏览器资料目录，之后可以手动清理。' }))),
    ],
    buttons: [{ text: '删除', kind: 'danger', action: () => remove(wipe.checked) }],
  });
}
