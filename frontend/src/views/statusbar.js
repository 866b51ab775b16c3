// The status bar: browser warning, sign-in, online count, selection and the version/error.

import { h, setText, setHidden } from '../dom.js';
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

  const versionBtn = h('button', { class: 'status-item status-version', type: 'button', onclick: openVersionInfo });
  const updateBadge = h('span', { class: 'badge', text: '有新版本' });
  const bar = h('footer', { class: 'statusbar' },
    noBrowser, canSignIn ? signIn : null, online, selection,
    h('div', { class: 'spacer' }), versionBtn);

  function paint() {
    const env = state.env;
    setHidden(noBrowser, !env || !!env.browserPath);

    const s = state.signIn;
    if (s && s.loggedIn) {
      setText(signInText, s.username || '已登录');
      signIn.title = s.offline ? '查看登录账号（暂时连不上服务器）' : '查看登录账号';
      signIn.classList.remove('is-out');
    } else {
      setText(signInText, '未登录 · 点击登录');
      signIn.title = '登录云端账号';
      signIn.classList.add('is-out');
    }
    setHidden(signIn, !s);

    const count = state.list.filter((a) => a.state === 'online').length;
    setText(online, `在线 ${count}/${state.list.length}`);

    const chosen = state.list.filter((a) => state.selected.has(a.id)).length;
    setText(selectionText, `已勾选 ${chosen} 个`);
    setHidden(selection, chosen === 0 || !hasAll('StartAll', 'StartAccounts', 'StopAll', 'StopAccounts'));

    versionBtn.replaceChildren();
    if (state.refreshError) {
      versionBtn.classList.add('is-error');
      versionBtn.append(h('span', { class: 'status-icon', html: icons.warn }), h('span', { class: 'ellipsis', text: state.refreshError }));
    } else {
      versionBtn.classList.remove('is-error');
      const text = env?.version ? `v${env.version}` : env?.dataDir || '';
      versionBtn.append(text);
      const u = state.update;
      if (u.info && u.info.hasUpdate && has('DownloadUpdate')) versionBtn.append(updateBadge);
    }
    versionBtn.title = `点击查看版本信息${env?.dataDir ? ` · 数据目录: ${env.dataDir}` : ''}`;
  }

  for (const topic of ['list', 'selection', 'env', 'signin', 'update']) subscribe(topic, paint);
  paint();
  return bar;
}
