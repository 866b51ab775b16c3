// The page in headless Chromium against the development bridge stand-in (dev/mock-bridge.js),
// whose accounts are: id-1 online, id-2 online with a lost link, id-3 starting, id-4 failed
// (credential 2 days left), id-5 stopped (5 hours left), id-6 stopped (expired), id-7 stopped
// (no known expiry).

import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { fileURLToPath } from 'node:url';
import { dirname, join } from 'node:path';
import { haveChromium, launchBrowser, serve } from './support/browser.js';

const frontend = join(dirname(fileURLToPath(import.meta.url)), '..');
const skip = haveChromium ? false : 'chromium not installed';

const HELPERS = `
  window.$card = (id) => document.querySelector('.card[data-id="' + id + '"]');
  window.$btn = (root, text) => [...root.querySelectorAll('button')]
    .find((b) => b.textContent.trim() === text && b.offsetParent !== null);
  window.$toasts = () => [...document.querySelectorAll('.toast')].map((t) => t.textContent);
  window.$calls = (name) => window.__mockCalls.filter((c) => c.name === name);
`;

let server;
let browser;

before(async () => {
  if (skip) return;
  server = await serve(frontend);
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  await server?.close();
});

async function openPage(query = '', beforeLoad = '') {
  const page = await browser.newPage(`${server.url}/dev/index-mock.html?${query}`, { beforeLoad: HELPERS + beforeLoad });
  await page.waitFor(`document.querySelectorAll('.card[data-id]').length > 0`);
  return page;
}

test('cards keep their elements across refreshes and follow the list', { skip }, async () => {
  const page = await openPage();
  try {
    await page.evaluate(`$card('id-1').__kept = 1; $card('id-6').__kept = 6; true`);
    await page.evaluate(`(() => {
      const list = window.__mockAccounts();
      Object.assign(list[0], { state: 'failed', lastError: '等待游戏加载超时' });
      list.reverse();
    })()`);
    await page.evaluate(`$btn(document.querySelector('.topbar'), '刷新').click()`);
    await page.waitFor(`$card('id-1').classList.contains('state-failed')`);
    assert.equal(await page.evaluate(`$card('id-1').__kept + $card('id-6').__kept`), 7);
    assert.equal(await page.evaluate(`$card('id-1').querySelector('.card-error').textContent`), '等待游戏加载超时');
    assert.deepEqual(
      await page.evaluate(`[...document.querySelectorAll('.card[data-id]')].map((c) => c.dataset.id)`),
      ['id-7', 'id-6', 'id-5', 'id-4', 'id-3', 'id-2', 'id-1'],
    );
    assert.equal(await page.evaluate(`document.querySelector('.card-grid').lastElementChild.classList.contains('card-add')`), true);
  } finally {
    await page.close();
  }
});

test('an armed re-login takes the status line of a stopped or failed card, counting down', { skip }, async () => {
  const page = await openPage();
  try {
    await page.evaluate(`(() => {
      const list = window.__mockAccounts();
      const at = Date.now() + 4.5 * 60000;
      Object.assign(list.find((a) => a.id === 'id-4'), { reloginAt: at, lastError: '浏览器崩溃' });
      Object.assign(list.find((a) => a.id === 'id-5'), { reloginAt: at + 25 * 60000, reloginBackoff: true });
    })()`);
    await page.evaluate(`$btn(document.querySelector('.topbar'), '刷新').click()`);
    const line = (id) => `(() => { const e = $card('${id}').querySelector('.card-error'); return e.hidden ? '' : e.textContent; })()`;
    await page.waitFor(`${line('id-5')} !== ''`);
    assert.equal(await page.evaluate(line('id-4')), '将在 5 分钟后自动重登');
    assert.equal(await page.evaluate(`$card('id-4').querySelector('.card-error').title`), '浏览器崩溃');
    assert.equal(await page.evaluate(line('id-5')), '在别处登录中，30 分钟后再试');
  } finally {
    await page.close();
  }
});

test('a credential about to lapse blocks the start; others start at once', { skip }, async () => {
  const page = await openPage();
  try {
    await page.evaluate(`$btn($card('id-5'), '启动').click()`);
    const refusal = await page.waitFor(`$toasts().find((t) => t.startsWith('授权有效期 '))`);
    assert.match(refusal, /^授权有效期 \d{4}-\d{2}-\d{2}（剩不到 1 天），已限制启动；请重新添加该账号更新授权$/);
    assert.equal(await page.evaluate(`$calls('StartAccount').length + $calls('StartAccountMode').length`), 0);
    assert.equal(await page.evaluate(`$card('id-5').querySelector('.validity-danger') !== null`), true);

    await page.evaluate(`$btn($card('id-4'), '启动').click()`);
    await page.waitFor(`$card('id-4').classList.contains('state-starting')`);
    assert.deepEqual(await page.evaluate(`$calls('StartAccount').map((c) => c.args)`), [['id-4']]);

    await page.evaluate(`$card('id-7').querySelector('.btn-menu').click()`);
    await page.evaluate(`$btn(document.querySelector('.menu'), '无头启动不显示窗口，最省资源').click()`);
    await page.waitFor(`$calls('StartAccountMode').length === 1`);
    assert.deepEqual(await page.evaluate(`$calls('StartAccountMode')[0].args`), ['id-7', 'headless']);
    assert.equal(await page.evaluate(`document.querySelector('.menu')`), null);
  } finally {
    await page.close();
  }
});

test('batch buttons act on the selection, else on everything', { skip }, async () => {
  // A stored selection that names a vanished account loses it on the first render.
  const page = await openPage('', `localStorage.setItem('vn-desktop.selected-accounts.v1', '["id-1","gone"]');`);
  try {
    await page.waitFor(`$card('id-1').querySelector('input[type=checkbox]').checked`);
    assert.equal(await page.evaluate(`localStorage.getItem('vn-desktop.selected-accounts.v1')`), '["id-1"]');

    const check = `(() => { const c = $card('id-2').querySelector('input[type=checkbox]'); c.click(); return true; })()`;
    await page.evaluate(check);
    assert.deepEqual(JSON.parse(await page.evaluate(`localStorage.getItem('vn-desktop.selected-accounts.v1')`)), ['id-1', 'id-2']);
    // Both selected accounts are online: nothing in the selection is left to start.
    assert.equal(await page.evaluate(`$btn(document.querySelector('.topbar'), '全部启动').disabled`), true);

    await page.evaluate(`$btn(document.querySelector('.topbar'), '全部停止').click()`);
    await page.waitFor(`$toasts().includes('已停止选中的 2 个账号')`);
    assert.deepEqual(await page.evaluate(`$calls('StopAccounts').map((c) => c.args)`), [[['id-1', 'id-2']]]);
    await page.waitFor(`$btn(document.querySelector('.topbar'), '全部停止').disabled`);

    await page.evaluate(`$btn(document.querySelector('.statusbar'), '清除').click()`);
    assert.equal(await page.evaluate(`localStorage.getItem('vn-desktop.selected-accounts.v1')`), '[]');
    await page.evaluate(`Object.assign(window.__mockAccounts()[3], { state: 'online', startedAt: Date.now() }); true`);
    await page.evaluate(`$btn(document.querySelector('.topbar'), '刷新').click()`);
    await page.waitFor(`!$btn(document.querySelector('.topbar'), '全部停止').disabled`);
    await page.evaluate(`$btn(document.querySelector('.topbar'), '全部停止').click()`);
    await page.waitFor(`$toasts().includes('已全部停止')`);
    assert.equal(await page.evaluate(`$calls('StopAll').length`), 1);
    assert.equal(await page.evaluate(`$calls('StopAccounts').length`), 1);
  } finally {
    await page.close();
  }
});

test('start-all leaves out accounts whose credential lapses within a day', { skip }, async () => {
  const page = await openPage();
  try {
    await page.evaluate(`$btn(document.querySelector('.topbar'), '全部启动').click()`);
    await page.waitFor(`$calls('StartAccounts').length === 1`);
    // id-1..id-3 already run; id-5 has hours left and id-6 has expired.
    assert.deepEqual(await page.evaluate(`$calls('StartAccounts')[0].args`), [['id-4', 'id-7']]);
    assert.equal(await page.evaluate(`$calls('StartAll').length`), 0);
    const toasts = await page.evaluate(`$toasts()`);
    assert.ok(toasts.includes('已跳过 2 个授权有效期不足 1 天的账号'), toasts.join('|'));
    assert.ok(toasts.includes('正在错峰启动 2 个账号…'), toasts.join('|'));
  } finally {
    await page.close();
  }
});

test('events: one close dialog however often it is asked for; session-closed toast', { skip }, async () => {
  const page = await openPage();
  try {
    await page.evaluate(`window.__mockEmit('vn:close-requested'); window.__mockEmit('vn:close-requested'); true`);
    await page.waitFor(`document.querySelector('.dialog')`);
    assert.deepEqual(await page.evaluate(`[...document.querySelectorAll('.dialog-title')].map((t) => t.textContent)`), ['关闭窗口']);
    await page.evaluate(`$btn(document.querySelector('.dialog'), '最小化到托盘').click()`);
    await page.waitFor(`$calls('MinimizeToTray').length === 1 && !document.querySelector('.dialog')`);

    const before = await page.evaluate(`$calls('ListAccounts').length`);
    await page.evaluate(`window.__mockEmit('vn:session-closed', { id: 'id-2', name: '北境之狼', reason: '账号在别处登录' }); true`);
    await page.waitFor(`$toasts().includes('北境之狼：账号在别处登录，已关闭游戏实例')`);
    await page.waitFor(`$calls('ListAccounts').length > ${before}`);
  } finally {
    await page.close();
  }
});

test('events: a toast event shows its text at its level; one without text shows nothing', { skip }, async () => {
  const page = await openPage();
  try {
    await page.evaluate(`[null, {}, { text: 5 }, { text: '  ' }].forEach((p) => window.__mockEmit('vn:toast', p)); true`);
    await page.evaluate(`window.__mockEmit('vn:toast', {
      kind: 'scheduled-start-failed', level: 'error', title: '定时启动失败',
      text: '3 个账号定时启动失败: 甲、乙、丙', ids: ['id-1', 'id-2', 'id-3'] }); true`);
    await page.evaluate(`window.__mockEmit('vn:toast', { text: '已保存', level: 'loud' }); true`);
    await page.waitFor(`$toasts().length === 2`);
    const levelOf = `[...t.classList].find((c) => c.startsWith('toast-'))`;
    assert.deepEqual(
      await page.evaluate(`[...document.querySelectorAll('.toast')].map((t) => [t.textContent, ${levelOf}])`),
      [['3 个账号定时启动失败: 甲、乙、丙', 'toast-error'], ['已保存', 'toast-info']],
    );
  } finally {
    await page.close();
  }
});

test('a close request covers an open capture or settings form; "取消" gives it back untouched', { skip }, async () => {
  const page = await openPage();
  const shown = `[...document.querySelectorAll('.dialog')].filter((d) => d.offsetParent !== null)`;
  const shownTitles = `${shown}.map((d) => d.querySelector('.dialog-title').textContent)`;
  const cancelClose = `$btn(${shown}[0], '取消').click()`;
  try {
    // A capture waiting for the user's login.
    await page.evaluate(`document.querySelector('.card-add').click()`);
    await page.waitFor(`document.querySelector('.dialog')?.textContent.includes('等待你在浏览器里登录游戏…')`);
    await page.evaluate(`window.__mockEmit('vn:close-requested'); true`);
    await page.waitFor(`${shownTitles}.join() === '关闭窗口'`);
    await page.evaluate(cancelClose);
    await page.waitFor(`${shownTitles}.join() === '添加账号'`);
    assert.ok(await page.evaluate(`${shown}[0].textContent.includes('等待你在浏览器里登录游戏…')`));
    assert.equal(await page.evaluate(`$calls('CancelCapture').length`), 0);
    assert.equal(await page.evaluate(`window.vnApp.CaptureStatus().then((s) => s.active)`), true);
    // Keys go to the dialog on top only: Escape ends the close question, not the capture.
    await page.evaluate(`window.__mockEmit('vn:close-requested'); true`);
    await page.waitFor(`${shownTitles}.join() === '关闭窗口'`);
    await page.evaluate(`document.activeElement.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true })); true`);
    await page.waitFor(`${shownTitles}.join() === '添加账号'`);
    assert.equal(await page.evaluate(`$calls('CancelCapture').length`), 0);
    // Minimising keeps the capture too; giving it up still ends it.
    await page.evaluate(`window.__mockEmit('vn:close-requested'); true`);
    await page.waitFor(`${shownTitles}.join() === '关闭窗口'`);
    await page.evaluate(`$btn(${shown}[0], '最小化到托盘').click()`);
    await page.waitFor(`$calls('MinimizeToTray').length === 1 && ${shownTitles}.join() === '添加账号'`);
    assert.equal(await page.evaluate(`$calls('CancelCapture').length`), 0);
    await page.evaluate(`$btn(${shown}[0], '放弃采集').click()`);
    await page.waitFor(`$calls('CancelCapture').length === 1 && !document.querySelector('.dialog')`);

    // A settings form with an edit not saved yet.
    await page.evaluate(`$btn($card('id-1'), '设置').click()`);
    await page.waitFor(`document.querySelectorAll('.period-row').length === 2`);
    await page.evaluate(`(() => { const i = document.querySelector('.dialog input[type=number]'); i.value = '45'; return true; })()`);
    await page.evaluate(`window.__mockEmit('vn:close-requested'); true`);
    await page.waitFor(`${shownTitles}.join() === '关闭窗口'`);
    await page.evaluate(cancelClose);
    await page.waitFor(`${shownTitles}.join() === '设置 · 铁血指挥官'`);
    assert.equal(await page.evaluate(`document.querySelector('.dialog input[type=number]').value`), '45');
    await page.evaluate(`$btn(${shown}[0], '保存').click()`);
    await page.waitFor(`$calls('SaveAccountSettings').length === 1 && !document.querySelector('.dialog')`);
    assert.equal(JSON.parse(await page.evaluate(`$calls('SaveAccountSettings')[0].args[1]`)).reloginMin, 45);
  } finally {
    await page.close();
  }
});

test('controls of unbound operations are not shown', { skip }, async () => {
  const cases = [
    // query, selectors that must be hidden, selectors that must be shown
    ['', [], ['自动排列', '清理遗留窗口', '同步账号', '导入凭证', '全部启动', '全部停止', '设置']],
    ['without=TileWindows,CleanOrphans,SyncAccounts', ['自动排列', '清理遗留窗口', '同步账号'], ['导入凭证', '全部启动']],
    ['without=StartAccounts,StopAll,ImportAccount,SetAppModeSetting', ['全部启动', '全部停止', '导入凭证', '设置'], ['自动排列']],
  ];
  for (const [query, hidden, shown] of cases) {
    const page = await openPage(query);
    try {
      const visible = await page.evaluate(`[...document.querySelectorAll('.topbar button')]
        .filter((b) => b.offsetParent !== null).map((b) => b.textContent.trim())`);
      for (const text of hidden) assert.ok(!visible.includes(text), `${query}: ${text} shown`);
      for (const text of shown) assert.ok(visible.includes(text), `${query}: ${text} missing`);
    } finally {
      await page.close();
    }
  }
  const page = await openPage('without=StartAccountMode,LibEval,StartCapture,ReorderAccounts');
  try {
    assert.deepEqual(await page.evaluate(`({
      menu: document.querySelectorAll('.btn-menu').length,
      scenes: !!$btn($card('id-1'), '场景'),
      add: document.querySelector('.card-add').hidden,
      draggable: $card('id-1').draggable,
      start: !!$btn($card('id-5'), '启动'),
    })`), { menu: 0, scenes: false, add: true, draggable: false, start: true });
  } finally {
    await page.close();
  }
});

test('a failing refresh keeps the cards and shows the error', { skip }, async () => {
  const page = await openPage();
  try {
    const count = await page.evaluate(`document.querySelectorAll('.card[data-id]').length`);
    await page.evaluate(`window.__mockFailList = '初始化失败: 读取账号列表失败'; $btn(document.querySelector('.topbar'), '刷新').click(); true`);
    await page.waitFor(`document.querySelector('.status-version').textContent === '初始化失败: 读取账号列表失败'`);
    assert.equal(await page.evaluate(`document.querySelectorAll('.card[data-id]').length`), count);
    await page.evaluate(`window.__mockFailList = ''; $btn(document.querySelector('.topbar'), '刷新').click(); true`);
    await page.waitFor(`document.querySelector('.status-version').textContent === 'v1.0.20'`);
  } finally {
    await page.close();
  }
});

test('dragging a card reorders the list; dropping it on itself or from a button does nothing', { skip }, async () => {
  const page = await openPage();
  try {
    const drag = (from, to, side, pressed = '.card-rows') => page.evaluate(`(() => {
      const src = $card('${from}');
      const dst = ${to === '+' ? `document.querySelector('.card-add')` : `$card('${to}')`};
      const dt = new DataTransfer();
      const r = dst.getBoundingClientRect();
      const x = ${side === 'right' ? 'r.right - 5' : 'r.left + 5'};
      src.querySelector('${pressed}').dispatchEvent(new PointerEvent('pointerdown', { bubbles: true }));
      const start = new DragEvent('dragstart', { bubbles: true, cancelable: true, dataTransfer: dt });
      src.dispatchEvent(start);
      if (start.defaultPrevented) return 'refused';
      dst.dispatchEvent(new DragEvent('dragover', { bubbles: true, cancelable: true, dataTransfer: dt, clientX: x, clientY: r.top + 5 }));
      dst.dispatchEvent(new DragEvent('drop', { bubbles: true, cancelable: true, dataTransfer: dt, clientX: x, clientY: r.top + 5 }));
      src.dispatchEvent(new DragEvent('dragend', { bubbles: true, dataTransfer: dt }));
      return 'dropped';
    })()`);
    const order = `[...document.querySelectorAll('.card[data-id]')].map((c) => c.dataset.id)`;

    assert.equal(await drag('id-1', 'id-1', 'right'), 'dropped');
    assert.equal(await drag('id-1', '+', 'left'), 'dropped');
    assert.equal(await drag('id-1', 'id-3', 'right', '.btn-ghost'), 'refused');
    assert.equal(await page.evaluate(`$calls('ReorderAccounts').length`), 0);

    assert.equal(await drag('id-1', 'id-3', 'right'), 'dropped');
    await page.waitFor(`$calls('ReorderAccounts').length === 1`);
    const want = ['id-2', 'id-3', 'id-1', 'id-4', 'id-5', 'id-6', 'id-7'];
    assert.deepEqual(await page.evaluate(`$calls('ReorderAccounts')[0].args[0]`), want);
    assert.deepEqual(await page.evaluate(order), want);
  } finally {
    await page.close();
  }
});

test('account settings: checks before saving and sends the form', { skip }, async () => {
  const page = await openPage();
  try {
    await page.evaluate(`$btn($card('id-1'), '设置').click()`);
    await page.waitFor(`document.querySelectorAll('.period-row').length === 2`);
    assert.equal(await page.evaluate(`document.querySelector('.dialog-title').textContent`), '设置 · 铁血指挥官');
    await page.evaluate(`$btn(document.querySelector('.dialog'), '+ 添加时间段').click()`);
    assert.deepEqual(await page.evaluate(`[...[...document.querySelectorAll('.period-row')].at(-1)
      .querySelectorAll('input[type=time]')].map((i) => i.value)`), ['02:00', '03:00']);

    const setInterval = (v) => page.evaluate(`(() => { const i = document.querySelector('.dialog input[type=number]'); i.value = '${v}'; return true; })()`);
    await setInterval('3');
    await page.evaluate(`$btn(document.querySelector('.dialog'), '保存').click()`);
    await page.waitFor(`$toasts().includes('重登录间隔请输入 5~120 之间的分钟数')`);
    assert.equal(await page.evaluate(`$calls('SaveAccountSettings').length`), 0);
    assert.ok(await page.evaluate(`!!document.querySelector('.dialog')`));

    await setInterval('45');
    await page.evaluate(`$btn(document.querySelector('.dialog'), '保存').click()`);
    await page.waitFor(`$calls('SaveAccountSettings').length === 1 && !document.querySelector('.dialog')`);
    const [id, text] = await page.evaluate(`$calls('SaveAccountSettings')[0].args`);
    assert.equal(id, 'id-1');
    assert.deepEqual(JSON.parse(text), {
      headless: false, powerSaving: false, searchEngine: true, autoRelogin: true, reloginMin: 45,
      periods: [
        { startAt: '07:30', stopAt: '12:00', enabled: true },
        { startAt: '22:00', stopAt: '02:00', enabled: true },
        { startAt: '02:00', stopAt: '03:00', enabled: true },
      ],
    });
  } finally {
    await page.close();
  }
});

test('start-up notices stand above the cards until closed; a new one shows again', { skip }, async () => {
  const page = await openPage('notices=1');
  try {
    const text = await page.waitFor(`document.querySelector('.notices:not([hidden]) .notice-text')?.textContent`);
    assert.match(text, /^2 个账号（指挥官1、指挥官2）保存的登录凭证无法用当前的凭据密钥解开/);
    assert.equal(await page.evaluate(`document.querySelector('.notices').previousElementSibling.classList.contains('topbar')`), true);
    await page.evaluate(`document.querySelector('.notice-close').click()`);
    await page.waitFor(`document.querySelector('.notices').hidden`);

    // The environment is read again (every minute): the closed notice stays closed, a new one shows.
    const reload = `import('/src/dialogs/client-settings.js').then((m) => m.reloadEnv())`;
    await page.evaluate(reload);
    assert.equal(await page.evaluate(`document.querySelector('.notices').hidden`), true);
    await page.evaluate(`window.__mockNotices.push({ kind: 'settings-unreadable', message: '设置文件无法读取' }); true`);
    await page.evaluate(reload);
    assert.deepEqual(await page.evaluate(`[...document.querySelectorAll('.notice')].map((n) => [n.dataset.kind, n.textContent])`),
      [['settings-unreadable', '设置文件无法读取']]);
  } finally {
    await page.close();
  }
});
