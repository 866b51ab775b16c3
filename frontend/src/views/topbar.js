// The top bar: title, theme toggle and the actions on the whole list.

import { h } from '../dom.js';
import { call, has, hasAll } from '../bridge.js';
import { state, subscribe } from '../state.js';
import { canStartBatch, canStopBatch } from '../logic/batch.js';
import { orphanResultText, syncResultText } from '../logic/messages.js';
import { refreshList, startBatch, stopBatch } from '../actions.js';
import { openClientSettings } from '../dialogs/client-settings.js';
import { openImport } from '../dialogs/import.js';
import { openHealthView } from './health-view.js';
import { icons } from './icons.js';
import { toast, toastError, toastOk } from './toast.js';

// Narrow windows show only the icons, so every tool button carries its name as tooltip and label.
function toolButton(icon, text, props = {}) {
  const label = h('span', { class: 'btn-label', text });
  const btn = h('button', { class: 'btn btn-tool', type: 'button', title: text, 'aria-label': text, ...props, html: icons[icon] }, label);
  btn.setLabel = (t) => { label.textContent = t; };
  return btn;
}

/** Runs an action with the button showing `busyText` and disabled until it ends. */
async function busy(btn, busyText, idleText, work) {
  btn.disabled = true;
  btn.setLabel(busyText);
  try {
    await work();
  } finally {
    btn.disabled = false;
    btn.setLabel(idleText);
  }
}

function setTheme(dark) {
  document.documentElement.classList.toggle('dark', dark);
  if (has('SetWindowTheme')) call('SetWindowTheme', dark).catch(() => {});
}

export function createTopBar() {
  const themeBtn = h('button', { class: 'icon-btn theme-toggle', type: 'button' });
  const paintTheme = () => {
    const dark = document.documentElement.classList.contains('dark');
    themeBtn.innerHTML = dark ? icons.sun : icons.moon;
    const tip = dark ? '切换到浅色主题' : '切换到深色主题';
    themeBtn.title = tip;
    themeBtn.setAttribute('aria-label', tip);
  };
  themeBtn.addEventListener('click', () => {
    setTheme(!document.documentElement.classList.contains('dark'));
    paintTheme();
  });
  paintTheme();

  const settingsBtn = toolButton('gear', '设置', { onclick: openClientSettings });
  const refreshBtn = toolButton('refresh', '刷新', { onclick: () => refreshList({ force: true }) });
  const startAllBtn = toolButton('play', '全部启动', { class: 'btn btn-tool btn-start', onclick: startBatch });
  const stopAllBtn = toolButton('stop', '全部停止', { onclick: stopBatch });
  const cleanBtn = toolButton('broom', '清理遗留窗口', {
    title: '关闭上次异常退出后残留在桌面上的游戏窗口（这些窗口不受本程序管理）',
  });
  cleanBtn.addEventListener('click', () => busy(cleanBtn, '清理中…', '清理遗留窗口', async () => {
    try {
      toastOk(orphanResultText(Number(await call('CleanOrphans')) || 0));
    } catch (e) {
      toastError(`清理失败: ${e.message}`);
    }
  }));
  const tileBtn = toolButton('grid', '自动排列', {
    onclick: async () => {
      try {
        const text = await call('TileWindows');
        toastOk(typeof text === 'string' && text ? text : '已排列');
      } catch (e) {
        toastError(`排列失败: ${e.message}`);
      }
    },
  });
  const syncBtn = toolButton('sync', '同步账号');
  syncBtn.addEventListener('click', () => busy(syncBtn, '同步中…', '同步账号', async () => {
    try {
      const { text, error } = syncResultText(await call('SyncAccounts'));
      toast(text, error ? 'error' : 'ok');
      refreshList({ force: true });
    } catch (e) {
      toastError(`同步失败: ${e.message}`);
    }
  }));
  const importBtn = toolButton('key', '导入凭证', { onclick: openImport });
  const healthBtn = toolButton('pulse', '健康', { title: '各账号的在线时段、踢下线、封禁、维护和掉线记录', onclick: openHealthView });

  const show = (btn, ok) => { btn.hidden = !ok; return btn; };
  show(settingsBtn, hasAll('GetClientSettings', 'SetBrowserSetting', 'SetAppModeSetting'));
  show(startAllBtn, hasAll('StartAll', 'StartAccounts'));
  show(stopAllBtn, hasAll('StopAll', 'StopAccounts'));
  show(cleanBtn, has('CleanOrphans'));
  show(tileBtn, has('TileWindows'));
  show(syncBtn, has('SyncAccounts'));
  show(importBtn, has('ImportAccount'));
  show(healthBtn, has('HealthTimeline'));

  // Groups are divided by a rule; a group whose buttons are all unbound disappears with its rule.
  const group = (...buttons) => h('div', { class: 'topbar-group', hidden: buttons.every((b) => b.hidden) }, buttons);
  const bar = h('header', { class: 'topbar' },
    h('div', { class: 'brand' }, h('span', { class: 'brand-mark', 'aria-hidden': 'true', text: 'V' }), h('span', { class: 'brand-name', text: 'Vornel' })),
    h('div', { class: 'spacer' }),
    group(themeBtn),
    group(settingsBtn, refreshBtn, healthBtn),
    group(startAllBtn, stopAllBtn, cleanBtn, tileBtn),
    group(syncBtn, importBtn));

  const updateBatch = () => {
    const noStart = !canStartBatch(state.list, state.selected);
    const noStop = !canStopBatch(state.list, state.selected);
    if (startAllBtn.disabled !== noStart) startAllBtn.disabled = noStart;
    if (stopAllBtn.disabled !== noStop) stopAllBtn.disabled = noStop;
  };
  subscribe('list', updateBatch);
  subscribe('selection', updateBatch);
  updateBatch();
  return bar;
}

export { setTheme };
