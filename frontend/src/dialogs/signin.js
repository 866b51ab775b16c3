// Cloud sign-in: "登录" when signed out, "账号信息" when signed in, and "服务器设置".

import { h } from '../dom.js';
import { call, has } from '../bridge.js';
import { state, notify } from '../state.js';
import { toastError, toastOk } from '../views/toast.js';
import { openDialog, field } from './dialog.js';

export async function reloadSignIn() {
  try {
    state.signIn = await call('GetSignInStatus');
    notify('signin');
  } catch {
    // keep the last status
  }
}

function serverLink() {
  if (!has('SetServerURL')) return null;
  return h('button', { class: 'link-btn', type: 'button', text: '服务器设置', onclick: openServerSettings });
}

export function openSignIn() {
  const s = state.signIn || {};
  const user = h('input', { type: 'text', autocomplete: 'username', value: s.savedUsername || s.lastUsername || '' });
  const pass = h('input', { type: 'password', autocomplete: 'current-password' });
  const remember = h('input', { type: 'checkbox', checked: true });

  const submit = async () => {
    const name = user.value.trim();
    if (!name || !pass.value) {
      toastError('请输入账号和密码');
      return false;
    }
    await call('SignIn', name, pass.value, remember.checked);
    toastOk('登录成功');
    await reloadSignIn();
    return true;
  };

  const dlg = openDialog({
    title: '登录',
    kind: 'signin',
    body: [
      field('账号', user),
      field('密码', pass),
      h('label', { class: 'check-row compact' }, remember, h('span', { class: 'check-label', text: '记住密码（下次自动登录）' })),
      h('div', { class: 'dialog-aside' },
        h('span', { class: 'muted small', text: s.serverUrl ? `服务器：${s.serverUrl}` : '' }),
        serverLink()),
    ],
    buttons: [{ text: '登录', kind: 'primary', action: submit }],
  });
  // Enter in the password field signs in, as in any login form.
  pass.addEventListener('keydown', (e) => {
    if (e.key === 'Enter') dlg.el.querySelector('.btn-primary')?.click();
  });
  if (user.value) pass.focus();
}

export function openAccountInfo() {
  const s = state.signIn || {};
  openDialog({
    title: '账号信息',
    kind: 'account-info',
    cancel: false,
    body: [
      h('dl', { class: 'kv' },
        h('dt', { text: '登录账号' }), h('dd', { text: s.username || '已登录' }),
        h('dt', { text: '服务器' }), h('dd', { class: 'mono', text: s.serverUrl || '—' }),
        h('dt', { text: '连接' }), h('dd', { text: s.offline ? '离线（暂时连不上服务器，稍后自动重试）' : '正常' })),
      h('div', { class: 'dialog-aside' }, serverLink()),
    ],
    buttons: [
      {
        text: '刷新',
        action: async () => {
          await reloadSignIn();
          toastOk('已刷新登录状态');
          if (!state.signIn?.loggedIn) return true;
          openAccountInfo();
          return false;
        },
      },
      {
        text: '退出登录',
        kind: 'danger',
        action: async () => {
          await call('SignOut');
          toastOk('已退出登录（密码已清除，账号已记住）');
          await reloadSignIn();
          return true;
        },
      },
    ],
  });
}

export function openServerSettings() {
  const address = h('input', { type: 'url', class: 'mono', value: state.signIn?.serverUrl || '', placeholder: 'https://…' });
  openDialog({
    title: '服务器设置',
    kind: 'server',
    body: [
      field('服务器地址', address),
      h('p', { class: 'muted small', text: '登录、账号同步、程序更新和注入包更新都使用这个地址。设置了环境变量 VN_SERVER_URL 时以环境变量为准。' }),
    ],
    buttons: [{
      text: '保存',
      kind: 'primary',
      action: async () => {
        const url = address.value.trim();
        if (!url) {
          toastError('请输入服务器地址');
          return false;
        }
        await call('SetServerURL', url);
        toastOk('服务器地址已保存');
        await reloadSignIn();
        return true;
      },
    }],
  });
}
