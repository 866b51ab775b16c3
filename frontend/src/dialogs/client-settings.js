// "客户端设置": which browser runs the accounts, and whether windows open without an address bar.

import { h } from '../dom.js';
import { call } from '../bridge.js';
import { state, notify } from '../state.js';
import { toastError, toastOk } from '../views/toast.js';
import { openDialog, checkRow } from './dialog.js';

const KINDS = [
  { kind: 'chrome', label: 'Chrome', pathKey: 'chromePath' },
  { kind: 'edge', label: 'Edge', pathKey: 'edgePath' },
];

/** Stored choice, else the browser in use, else the first installed one. */
function preselected(cs) {
  const installed = (kind) => !!cs[KINDS.find((k) => k.kind === kind)?.pathKey];
  for (const kind of [cs.browser, cs.browserKind]) {
    if (kind && installed(kind)) return kind;
  }
  return KINDS.find((k) => installed(k.kind))?.kind || '';
}

/** Re-reads the environment; returns whether it changed (and then redraws what shows it). */
export async function reloadEnv() {
  let env;
  try {
    env = await call('GetEnv');
  } catch {
    return false; // keep the last environment
  }
  const changed = JSON.stringify(env) !== JSON.stringify(state.env);
  state.env = env || {};
  if (changed) notify('env');
  return changed;
}

export async function openClientSettings() {
  let cs;
  try {
    cs = (await call('GetClientSettings')) || {};
  } catch (e) {
    toastError(`读取客户端设置失败: ${e.message}`);
    return;
  }
  const chosen = preselected(cs);
  const name = `browser-${Date.now()}`;
  const radios = KINDS.map((k) => {
    const path = cs[k.pathKey] || '';
    const input = h('input', { type: 'radio', name, value: k.kind, checked: k.kind === chosen, disabled: !path });
    const el = h('label', { class: `choice${path ? '' : ' is-disabled'}`, title: path || undefined },
      input,
      h('span', { class: 'choice-label', text: k.label }),
      h('span', { class: `choice-state ${path ? 'is-ok' : 'is-missing'}`, text: path ? '● 已安装' : '● 未安装' }),
      path ? h('small', { class: 'choice-path mono', text: path }) : null);
    return { input, el };
  });
  const appMode = checkRow('App模式', '浏览器窗口不显示地址栏和标签栏，看起来像独立程序。', cs.appMode !== false);

  openDialog({
    title: '客户端设置',
    kind: 'client-settings',
    wide: true,
    body: [
      h('div', { class: 'form-section' },
        h('div', { class: 'section-title', text: '浏览器' }),
        h('div', { class: 'choices', role: 'radiogroup' }, radios.map((r) => r.el))),
      h('div', { class: 'form-section' }, appMode.row),
      h('p', { class: 'muted small', text: '修改只影响之后启动的账号和采集窗口，正在运行的账号保持不变。' }),
    ],
    buttons: [{
      text: '保存',
      kind: 'primary',
      action: async () => {
        const kind = radios.find((r) => r.input.checked)?.input.value;
        if (!kind) {
          toastError('请选择一个浏览器');
          return false;
        }
        await call('SetBrowserSetting', kind);
        await call('SetAppModeSetting', appMode.input.checked);
        await reloadEnv();
        toastOk('客户端设置已保存');
        return true;
      },
    }],
  });
}
