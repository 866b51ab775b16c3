// "添加账号": open a capture browser, wait for the user to log in, then save the account.

import { h } from '../dom.js';
import { call } from '../bridge.js';
import { captureSavedText } from '../logic/messages.js';
import { refreshList } from '../actions.js';
import { toastError, toastOk } from '../views/toast.js';
import { openDialog } from './dialog.js';

const POLL_MS = 2000;

const STEPS = [
  '已为你打开一个全新的浏览器窗口，并进入游戏登录页',
  '在这个窗口里像平时一样登录游戏，进入主城',
  '登录后会自动读取并保存账号，然后直接开始运行',
];

export function openCapture() {
  // phase: opening | openFailed | waiting | failed | saving | saveFailed | saved
  const cap = { phase: 'opening', replaced: false, browser: true, error: '', result: null, stillOpen: false };
  let timer = null;
  let polling = false;

  const dlg = openDialog({
    title: '添加账号',
    kind: 'capture',
    wide: true,
    dismissible: false,
    cancel: false,
    onClose: () => {
      clearInterval(timer);
      timer = null;
      if (!(cap.phase === 'saved' && cap.result?.started)) call('CancelCapture').catch(() => {});
    },
  });

  const setPhase = (phase, patch = {}) => {
    Object.assign(cap, patch, { phase });
    if (phase === 'waiting' && !timer) timer = setInterval(poll, POLL_MS);
    if (phase !== 'waiting' && timer) {
      clearInterval(timer);
      timer = null;
    }
    render();
  };

  async function start() {
    setPhase('opening');
    try {
      const st = await call('CaptureStatus');
      cap.replaced = !!st?.browser;
    } catch {
      cap.replaced = false;
    }
    if (!dlg.isOpen()) return;
    render();
    try {
      await call('StartCapture');
    } catch (e) {
      if (dlg.isOpen()) setPhase('openFailed', { error: e.message });
      return;
    }
    if (!dlg.isOpen()) {
      call('CancelCapture').catch(() => {}); // the user gave up while the browser was opening
      return;
    }
    setPhase('waiting', { browser: true, error: '' });
  }

  async function poll() {
    if (polling || cap.phase !== 'waiting') return;
    polling = true;
    try {
      const st = await call('CaptureStatus');
      if (!dlg.isOpen() || cap.phase !== 'waiting') return;
      if (st?.done && st.saved) setPhase('saved', { result: cap.result || { uid: st.uid, name: st.name, serverId: st.serverId } });
      else if (st?.done && st.ok) await finish();
      else if (st?.done) setPhase('failed', { error: st.error || '采集没有成功' });
      else if (cap.browser !== !!st?.browser) {
        cap.browser = !!st?.browser;
        render();
      }
    } catch {
      // a missed poll is retried two seconds later
    } finally {
      polling = false;
    }
  }

  async function finish() {
    setPhase('saving');
    let result;
    try {
      result = await call('FinishCapture');
    } catch (e) {
      if (dlg.isOpen()) setPhase('saveFailed', { error: e.message });
      return;
    }
    toastOk(captureSavedText(result));
    refreshList({ force: true });
    let stillOpen = false;
    if (!result?.started) {
      try {
        stillOpen = !!(await call('CaptureStatus'))?.browser;
      } catch {
        stillOpen = false;
      }
    }
    if (dlg.isOpen()) setPhase('saved', { result, stillOpen });
  }

  async function recapture() {
    try {
      await call('RecaptureCapture');
    } catch (e) {
      toastError(e.message);
      return false;
    }
    await finish();
    return false;
  }

  const giveUp = { text: '放弃采集', action: () => true };
  const again = { text: '重新采集', kind: 'primary', action: recapture };

  function steps() {
    return h('ol', { class: 'steps' }, STEPS.map((s) => h('li', { text: s })));
  }

  function busyLine(text) {
    return h('div', { class: 'busy-line' }, h('span', { class: 'spinner', 'aria-hidden': 'true' }), h('span', { text }));
  }

  function render() {
    if (!dlg.isOpen()) return;
    const replacedNote = cap.replaced
      ? h('p', { class: 'dialog-note muted', text: '上一次采集的浏览器已关闭，已重新打开一个新的。' })
      : null;
    switch (cap.phase) {
      case 'opening':
        dlg.setBody(steps(), busyLine('正在打开采集浏览器…'), replacedNote);
        dlg.setButtons([{ text: '取消', action: () => true }]);
        break;
      case 'openFailed':
        dlg.setBody(h('p', { class: 'dialog-note is-error', text: `打开采集浏览器失败：${cap.error}` }));
        dlg.setButtons([{ text: '关闭', action: () => true }, { text: '重试', kind: 'primary', action: () => { start(); return false; } }]);
        break;
      case 'waiting':
        dlg.setBody(steps(), busyLine('等待你在浏览器里登录游戏…'), replacedNote,
          cap.browser ? null : h('p', { class: 'dialog-note is-warn', text: '采集浏览器已被关闭。点「放弃采集」后可以重新添加。' }));
        dlg.setButtons([giveUp, again]);
        break;
      case 'failed':
        dlg.setBody(steps(), h('p', { class: 'dialog-note is-error', text: cap.error }),
          h('p', { class: 'muted small', text: '如果浏览器里已经登录进游戏，点「重新采集」再读一次。' }));
        dlg.setButtons([giveUp, again]);
        break;
      case 'saving':
        dlg.setBody(busyLine('已读到账号，正在保存…'));
        dlg.setButtons([]);
        break;
      case 'saveFailed':
        dlg.setBody(
          h('p', { class: 'dialog-note is-error', text: `保存失败：${cap.error}` }),
          h('p', { class: 'muted small', text: '如果这是已经添加过的账号，或者想换一个账号，可以在采集浏览器里切换到另一个账号登录，再点「重新采集」。' }));
        dlg.setButtons([giveUp, again]);
        break;
      case 'saved':
        dlg.setBody(savedView());
        dlg.setButtons([{ text: '完成', kind: 'primary', action: () => true }]);
        break;
      default:
        break;
    }
  }

  function savedView() {
    const r = cap.result || {};
    let outcome;
    let cls = 'is-ok';
    if (r.restarted) outcome = '授权信息已更新，正在按原有设置重启这个账号。';
    else if (r.started) outcome = '采集窗口已直接转为这个账号的运行窗口，无需重新登录。';
    else if (r.startError) {
      outcome = r.startError;
      cls = 'is-warn';
    } else outcome = '账号已保存。';
    const browserLine = r.started ? null : h('p', { class: 'muted small', text: cap.stillOpen ? '采集浏览器仍在运行，点「完成」会把它关掉。' : '采集浏览器已关闭。' });
    return [
      h('dl', { class: 'kv' },
        h('dt', { text: '账号' }), h('dd', { text: r.name || '未命名' }),
        h('dt', { text: 'UID' }), h('dd', { text: r.uid || '—' }),
        h('dt', { text: '资料目录' }), h('dd', { class: 'mono', text: r.profileDir || '—' })),
      h('p', { class: `dialog-note ${cls}`, text: outcome }),
      browserLine,
    ];
  }

  start();
}
