// Per-account settings: run options, automatic re-login and the daily start/stop periods.

import { h } from '../dom.js';
import { call } from '../bridge.js';
import { accountTitle } from '../logic/messages.js';
import { periodRowsFromSettings, nextPeriodRow, buildAccountSettings, reloginFieldValue, RELOGIN_MIN, RELOGIN_MAX } from '../logic/periods.js';
import { icons } from '../views/icons.js';
import { toastError, toastOk } from '../views/toast.js';
import { openDialog, checkRow } from './dialog.js';

function periodEditor(initialRows) {
  const list = h('div', { class: 'period-list' });
  const rows = [];

  function syncDeleteButtons() {
    for (const r of rows) r.remove.disabled = rows.length <= 1;
  }

  function addRow(p) {
    const enabled = h('input', { type: 'checkbox', checked: !!p.enabled });
    const start = h('input', { type: 'time', value: p.startAt, step: 60, 'aria-label': '启动时间' });
    const stop = h('input', { type: 'time', value: p.stopAt, step: 60, 'aria-label': '关闭时间' });
    const remove = h('button', { class: 'icon-btn', type: 'button', title: '删除这个时间段', 'aria-label': '删除这个时间段', html: icons.trash });
    const el = h('div', { class: 'period-row' },
      h('label', { class: 'period-enable' }, enabled, '启用'),
      h('label', { class: 'period-time' }, h('span', { text: '启动' }), start),
      h('span', { class: 'period-arrow', 'aria-hidden': 'true', text: '→' }),
      h('label', { class: 'period-time' }, h('span', { text: '关闭' }), stop),
      remove);
    const row = { el, enabled, start, stop, remove };
    remove.addEventListener('click', () => {
      if (rows.length <= 1) return;
      rows.splice(rows.indexOf(row), 1);
      el.remove();
      syncDeleteButtons();
    });
    rows.push(row);
    list.append(el);
    syncDeleteButtons();
  }

  const values = () => rows.map((r) => ({ startAt: r.start.value, stopAt: r.stop.value, enabled: r.enabled.checked }));
  const addBtn = h('button', {
    class: 'link-btn add-period', type: 'button', text: '+ 添加时间段',
    onclick: () => addRow(nextPeriodRow(values())),
  });
  initialRows.forEach(addRow);
  return { el: h('div', { class: 'periods' }, list, addBtn), values };
}

export async function openAccountSettings(account) {
  let view;
  try {
    view = await call('GetAccount', account.id);
  } catch (e) {
    toastError(`读取设置失败: ${e.message}`);
    return;
  }
  const s = view?.settings || {};

  const headless = checkRow('无头模式', '定时启动时不显示浏览器窗口；手动启动不受影响。', s.headless);
  const powerSaving = checkRow('节能模式', '每次启动都让浏览器以低配方式运行，降低 CPU 和内存占用。', s.powerSaving);
  const searchEngine = checkRow('作为公共搜索节点', '允许战区搜索把扫图任务分给这个账号运行。', s.searchEngine);
  const autoRelogin = checkRow('自动重登录', '被挤下线或掉线后，等一段时间自动重新登录。', s.autoRelogin);
  const interval = h('input', {
    type: 'number', min: RELOGIN_MIN, max: RELOGIN_MAX, step: 1, value: String(reloginFieldValue(s)), class: 'input-narrow',
  });
  const syncInterval = () => { interval.disabled = !autoRelogin.input.checked; };
  autoRelogin.input.addEventListener('change', syncInterval);
  syncInterval();

  const periods = periodEditor(periodRowsFromSettings(s));

  openDialog({
    title: `设置 · ${accountTitle(view || account)}`,
    kind: 'settings',
    wide: true,
    dismissible: false,
    body: [
      h('div', { class: 'form-section' }, headless.row, powerSaving.row, searchEngine.row, autoRelogin.row,
        h('label', { class: 'inline-field' }, h('span', { text: '重登录间隔' }), interval, h('span', { class: 'muted', text: '分钟（5~120）' }))),
      h('div', { class: 'form-section' },
        h('div', { class: 'section-title', text: '定时启停' }),
        h('p', { class: 'muted small', text: '每天在「启动」时间自动启动、在「关闭」时间自动停止；关闭时间早于启动时间表示跨过午夜。' }),
        periods.el),
    ],
    buttons: [{
      text: '保存',
      kind: 'primary',
      action: async () => {
        const { error, settings } = buildAccountSettings({
          headless: headless.input.checked,
          powerSaving: powerSaving.input.checked,
          searchEngine: searchEngine.input.checked,
          autoRelogin: autoRelogin.input.checked,
          reloginText: interval.value,
          rows: periods.values(),
        });
        if (error) {
          toastError(error);
          return false;
        }
        await call('SaveAccountSettings', account.id, JSON.stringify(settings));
        toastOk('已保存');
        return true;
      },
    }],
  });
}
