// "导入凭证": add or refresh an account from a pasted server credential.

import { h } from '../dom.js';
import { call } from '../bridge.js';
import { refreshList } from '../actions.js';
import { toastError, toastOk } from '../views/toast.js';
import { openDialog, field } from './dialog.js';

const METHODS = ['微信', 'QQ', '手机'];

export function openImport() {
  const method = h('select', {}, METHODS.map((m) => h('option', { value: m, text: m })));
  const token = h('textarea', { rows: 5, class: 'mono', placeholder: '把从游戏里复制的服务器凭证粘贴到这里', spellcheck: 'false' });
  const qqAccess = h('input', { type: 'text', class: 'mono', autocomplete: 'off', spellcheck: 'false' });
  const qqOpenid = h('input', { type: 'text', class: 'mono', autocomplete: 'off', spellcheck: 'false' });
  const qqFields = h('div', { class: 'qq-fields' },
    field('QQ access_token', qqAccess),
    field('QQ openid', qqOpenid));
  const syncQQ = () => { qqFields.hidden = method.value !== 'QQ'; };
  method.addEventListener('change', syncQQ);
  syncQQ();

  openDialog({
    title: '导入凭证',
    kind: 'import',
    wide: true,
    dismissible: false,
    body: [
      h('p', { class: 'muted small', text: '不用打开浏览器：粘贴账号的服务器凭证即可添加账号；账号已存在时只更新它的授权信息。' }),
      field('登录方式', method),
      field('服务器凭证', token),
      qqFields,
    ],
    buttons: [{
      text: '导入',
      kind: 'primary',
      action: async () => {
        const isQQ = method.value === 'QQ';
        const t = token.value.trim();
        const access = isQQ ? qqAccess.value.trim() : '';
        const openid = isQQ ? qqOpenid.value.trim() : '';
        if (!t) {
          toastError('请先粘贴服务器凭证');
          return false;
        }
        if (isQQ && (!access || !openid)) {
          toastError('QQ 登录要同时填写 access_token 和 openid');
          return false;
        }
        const view = await call('ImportAccount', t, method.value, access, openid);
        toastOk(`已导入账号：${view?.name || view?.uid || ''}`);
        refreshList({ force: true });
        return true;
      },
    }],
  });
}
