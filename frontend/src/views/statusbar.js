// The status bar: browser warning, sign-in, online count, selection and the version/error.

import { h, setText, setHidden, setClass, setTitle } from '../dom.js';
import { has, hasAll } from '../bridge.js';
import { state, subscribe, clearSelection } from '../state.js';
import { openSignIn, openAccountInfo } from '../dialogs/signin.js';
import { openVersionInfo } from '../dialogs/update.js';
import { openClientSettings } from '../dialogs/client-settings.js';
import { icons } from './icons.js';

export function createStatusBar() {
  const canConfigure = hasAll('GetClientSettings', 'SetBrowserSetting', 'SetAppModeSetting');
  const noBrowser = h(canConfigure ? 'button' : 'span', {
    class: 'status-item status-alert', type: canConfigure ? 'button' : undefined,
    title: canConfigure ? '打开客户端设置' : undefined, onclick: canConfigure ? openClientSettings : undefined,
  }, h('span', { class: 'dot dot-failed' }), '未找到浏览器');

  const canSignIn = hasAll('GetSignInStatus', 'SignIn', 'SignOut');
  const signInText = h('span');
  const signIn = h('button', {
    class: 'status-item status-link', type: 'button',
    onclick: () => (state.signIn?.loggedIn ? openAccountInfo() : openSignIn()),
  }, h('span', { class: 'status-icon', html: icons.user }), signInText);

  const online = h('span', { class: 'status-item' });
  const selectionText = h('span');
  const selection = h('span', { class: 'status-item status-selection' },
    selectionText,
    h('button', { class: 'link-btn', type: 'button', text: '清除', title: '取消全部勾选', onclick: clearSelection }));

  const versionIcon = h('span', { class: 'status-icon', html: icons.warn });
  const versionText = h('span');
  const updateBadge = h('span', { class: 'badge', text: '有新版本' });
  const versionBtn = h('button', { class: 'status-item status-version', type: 'button', onclick: openVersionInfo },
    versionIcon, versionText);
  const bar = h('footer', { class: 'statusbar' },
    noBrowser, canSignIn ? signIn : null, online, selection,
    h('div', { class: 'spacer' }), versionBtn);

  function paint() {
    const env = state.env;
    setHidden(noBrowser, !env || !!env.browserPath);

    const s = state.signIn;
    if (s && s.loggedIn) {
      setText(signInText, s.username || '已登录');
      setTitle(signIn, s.offline ? '查看登录账号（暂时连不上服务器）' : '查看登录账号');
    } else {
      setText(signInText, '未登录 · 点击登录');
      setTitle(signIn, '登录云端账号');
    }
    const out = !(s && s.loggedIn);
    if (signIn.classList.contains('is-out') !== out) signIn.classList.toggle('is-out', out);
    setHidden(signIn, !s);

    const count = state.list.filter((a) => a.state === 'online').length;
    setText(online, `在线 ${count}/${state.list.length}`);

    const chosen = state.list.filter((a) => state.selected.has(a.id)).length;
    setText(selectionText, `已勾选 ${chosen} 个`);
    setHidden(selection, chosen === 0 || !hasAll('StartAll', 'StartAccounts', 'StopAll', 'StopAccounts'));

    // The bar is painted on every list change: only what differs is written.
    const error = state.refreshError;
    if (versionBtn.classList.contains('is-error') !== !!error) versionBtn.classList.toggle('is-error', !!error);
    setHidden(versionIcon, !error);
    setClass(versionText, error ? 'ellipsis' : '');
    setText(versionText, error || (env?.version ? `v${env.version}` : env?.dataDir || ''));
    const u = state.update;
    const badge = !error && !!(u.info && u.info.hasUpdate && has('DownloadUpdate'));
    if (badge !== (updateBadge.parentNode === versionBtn)) {
      if (badge) versionBtn.append(updateBadge);
      else updateBadge.remove();
    }
    setTitle(versionBtn, `点击查看版本信息${env?.dataDir ? ` · 数据目录: ${env.dataDir}` : ''}`);
  }

  for (const topic of ['list', 'selection', 'env', 'signin', 'update']) subscribe(topic, paint);
  paint();
  return bar;
}
