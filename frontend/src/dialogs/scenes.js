// "场景": list the scenes of the account's in-game task engine and switch between them.

import { h } from '../dom.js';
import { call } from '../bridge.js';
import { sceneAppliedText } from '../logic/messages.js';
import { relativeTime } from '../logic/time.js';
import { toast } from '../views/toast.js';
import { openDialog } from './dialog.js';

/** Runs an expression in the account's page; resolves to its value or throws with the page's error. */
async function evalInPage(id, expression) {
  const text = await call('LibEval', id, expression);
  let answer;
  try {
    answer = JSON.parse(text);
  } catch {
    throw new Error(String(text));
  }
  if (!answer || !answer.ok) throw new Error(answer?.error || '页面没有返回结果');
  return answer.value;
}

const note = (text, cls = '') => h('p', { class: `dialog-note ${cls}`, text });

export function openScenes(account) {
  const dlg = openDialog({
    title: `场景 · ${account.name || account.uid || account.id}`,
    kind: 'scenes',
    wide: true,
    cancel: false,
    body: note('正在读取场景…', 'muted'),
    buttons: [{ text: '关闭', action: () => true }],
  });

  if (!account.uid) {
    dlg.setBody(note('这个账号还没有角色信息（uid），先启动一次并进入游戏。'));
    return;
  }

  // Every load and switch bumps the generation; answers of an older one are dropped.
  let generation = 0;
  const current = (g) => dlg.isOpen() && g === generation;

  async function load() {
    const g = ++generation;
    let value;
    try {
      value = await evalInPage(account.id, 'window.__VN_TASKS.scenes.list()');
    } catch (e) {
      if (current(g)) dlg.setBody(note(`读不到场景：${e.message}`, 'is-error'));
      return;
    }
    if (!current(g)) return;
    const scenes = Array.isArray(value?.scenes) ? value.scenes : [];
    if (!value?.available || scenes.length === 0) {
      dlg.setBody(note('这个账号还没有保存过场景。在游戏面板里保存场景后再来切换。'));
      return;
    }
    dlg.setBody(h('ul', { class: 'scene-list' }, scenes.map((s) => sceneItem(s, s.id === value.currentId))));
  }

  function sceneItem(scene, isCurrent) {
    const meta = [`已开 ${scene.onCount ?? 0} 项`, `设置 ${scene.settingsCount ?? 0} 组`];
    if (scene.savedAt) meta.push(relativeTime(scene.savedAt, Date.now()));
    const btn = h('button', { class: 'btn btn-small', type: 'button', text: '切换', onclick: () => apply(scene, btn) });
    return h('li', { class: `scene${isCurrent ? ' is-current' : ''}` },
      h('div', { class: 'scene-main' },
        h('div', { class: 'scene-name' }, h('span', { text: scene.name || scene.id }), isCurrent ? h('span', { class: 'pill pill-accent', text: '当前' }) : null),
        h('div', { class: 'scene-meta', text: meta.join(' · ') })),
      btn);
  }

  async function apply(scene, btn) {
    const g = ++generation;
    btn.disabled = true;
    let result;
    try {
      result = sceneAppliedText(await evalInPage(account.id, `window.__VN_TASKS.scenes.apply(${JSON.stringify(scene.id ?? "")})`));
    } catch (e) {
      result = { text: `切换失败：${e.message}`, error: true };
    }
    if (!current(g)) return;
    toast(result.text, result.error ? 'error' : 'ok');
    load();
  }

  load();
}
