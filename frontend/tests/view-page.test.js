// The cards' pictures, the live view and the page's quiet while nothing changes, in headless
// Chromium against the development bridge stand-in (dev/mock-bridge.js): id-1 and id-2 are
// online (id-2's page does not answer, so its picture is an old one), the others are not.

import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { fileURLToPath } from 'node:url';
import { dirname, join } from 'node:path';
import { haveChromium, launchBrowser, serve } from './support/browser.js';

const frontend = join(dirname(fileURLToPath(import.meta.url)), '..');
const skip = haveChromium ? false : 'chromium not installed';

const HELPERS = `
  window.$card = (id) => document.querySelector('.card[data-id="' + id + '"]');
  window.$calls = (name) => window.__mockCalls.filter((c) => c.name === name);
  window.$toasts = () => [...document.querySelectorAll('.toast')].map((t) => t.textContent);
  window.$thumbShown = (id) => {
    const t = $card(id)?.querySelector('.card-thumb');
    return !!t && !t.hidden && t.querySelector('img').complete && t.querySelector('img').naturalWidth > 0;
  };
`;
// The page's clock stands still until the test moves it (window.$advance(ms)).
const FROZEN_CLOCK = `
  (() => {
    let t = Date.UTC(2026, 2, 10, 4, 0);
    Date.now = () => t;
    const RealDate = Date;
    window.Date = class extends RealDate { constructor(...a) { super(...(a.length ? a : [t])); } static now() { return t; } };
    window.$advance = (ms) => { t += ms; return t; };
  })();
`;
// Every timer of the page runs twenty times faster: a 3-second poll comes every 150 ms.
const FAST_TIMERS = `
  (() => {
    const st = window.setTimeout, si = window.setInterval;
    window.setTimeout = (fn, ms, ...a) => st(fn, (ms || 0) / 20, ...a);
    window.setInterval = (fn, ms, ...a) => si(fn, (ms || 0) / 20, ...a);
  })();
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

test('online cards show their game page, an old picture its age; other cards show none', { skip }, async () => {
  const page = await openPage();
  try {
    await page.waitFor(`$thumbShown('id-1') && $thumbShown('id-2')`);
    assert.equal(await page.evaluate(`$card('id-1').querySelector('.card-thumb-age').hidden`), true);
    assert.match(await page.evaluate(`$card('id-2').querySelector('.card-thumb-age').textContent`), /^\d+ 秒前$/);
    assert.equal(await page.evaluate(`$card('id-2').querySelector('.card-thumb').classList.contains('is-stale')`), true);
    assert.deepEqual(await page.evaluate(`['id-3', 'id-4', 'id-5', 'id-6', 'id-7'].filter((id) => !$card(id).querySelector('.card-thumb').hidden)`), []);
    const [ids, width] = await page.evaluate(`$calls('GetThumbnails')[0].args`);
    assert.deepEqual(ids, ['id-1', 'id-2']);
    const shownWidth = await page.evaluate(`$card('id-1').querySelector('.card-thumb').offsetWidth`);
    assert.ok(Math.abs(width - shownWidth) <= 4, `asked ${width} px for a ${shownWidth} px picture`);

    // A stopped account loses its picture.
    await page.evaluate(`Object.assign(window.__mockAccounts()[0], { state: 'stopped', port: 0, startedAt: undefined }); true`);
    await page.evaluate(`import('/src/actions.js').then((m) => m.refreshList({ force: true }))`);
    await page.waitFor(`$card('id-1').querySelector('.card-thumb').hidden`);
  } finally {
    await page.close();
  }
});

test('pictures are asked for the online cards on screen only', { skip }, async () => {
  // Of 40 accounts every third and second of six is online; the lower rows start off screen.
  const page = await openPage('n=40', FAST_TIMERS);
  try {
    const onlineIds = (where) => `[...document.querySelectorAll('.card.state-online')].filter((c) => {
      const r = c.getBoundingClientRect();
      return ${where};
    }).map((c) => c.dataset.id)`;
    await page.waitFor(`$calls('GetThumbnails').length >= 2`);
    // The cards grow when their pictures arrive, so a card near the fold may have been on
    // screen for the first round; those two screens down never were.
    const visible = await page.evaluate(onlineIds('r.bottom > 0 && r.top < innerHeight'));
    const hidden = await page.evaluate(onlineIds('r.top >= 2 * innerHeight'));
    assert.ok(visible.length > 0 && hidden.length > 0, `${visible} / ${hidden}`);
    const asked = new Set(await page.evaluate(`$calls('GetThumbnails').flatMap((c) => c.args[0])`));
    assert.deepEqual(visible.filter((id) => !asked.has(id)), [], 'cards on screen without pictures');
    assert.deepEqual(hidden.filter((id) => asked.has(id)), [], 'pictures asked for cards off screen');

    await page.evaluate(`document.querySelector('.main').scrollTop = 1e6; window.scrollTo(0, 1e6); true`);
    const last = hidden.at(-1);
    await page.waitFor(`$calls('GetThumbnails').some((c) => c.args[0].includes('${last}')) && $thumbShown('${last}')`);
  } finally {
    await page.close();
  }
});

// The two ways a window is out of sight: the shell hides it (tray, minimised), or the
// document itself is hidden.
const HIDE_WAYS = [
  ['the shell hides the window', `window.__mockWindowShown(false)`, `window.__mockWindowShown(true)`],
  ['the document is hidden',
    `(Object.defineProperty(document, 'hidden', { configurable: true, get: () => true }), document.dispatchEvent(new Event('visibilitychange')), true)`,
    `(Object.defineProperty(document, 'hidden', { configurable: true, get: () => false }), document.dispatchEvent(new Event('visibilitychange')), true)`],
];

test('a hidden window asks for no pictures and no list, changes nothing, and catches up once shown', { skip }, async () => {
  for (const [way, hide, show] of HIDE_WAYS) {
    const page = await openPage('', FAST_TIMERS);
    try {
      await page.waitFor(`$thumbShown('id-1') && $calls('ListAccounts').length >= 3`);
      await page.evaluate(`${hide}; true`);
      await page.waitFor(`document.body.classList.contains('is-window-hidden')`);
      // id-3 is starting: its dot pulses while the window is shown, and rests while it is not.
      assert.deepEqual(await page.evaluate(`document.getAnimations().filter((a) => a.playState === 'running').map((a) => a.animationName)`), [], way);
      const polled = `['ListAccounts', 'GetThumbnails', 'HealthSummary', 'GetEnv'].map((n) => $calls(n).length)`;
      const before = await page.evaluate(polled);
      await page.evaluate(`window.__changes = 0; new MutationObserver((r) => { window.__changes += r.length; })
        .observe(document.querySelector('.card-grid'), { subtree: true, childList: true, attributes: true, characterData: true }); true`);
      // Thirty seconds of the page's time (twenty list polls, six picture rounds, thirty ticks).
      await new Promise((r) => setTimeout(r, 1500));
      assert.deepEqual(await page.evaluate(polled), before, way);
      assert.equal(await page.evaluate(`window.__changes`), 0, `${way}: the running times moved while hidden`);

      await page.evaluate(`${show}; true`);
      await page.waitFor(`$calls('ListAccounts').length > ${before[0]} && $calls('GetThumbnails').length > ${before[1]}`);
      assert.equal(await page.evaluate(`document.body.classList.contains('is-window-hidden')`), false, way);
      assert.ok(await page.evaluate(`document.getAnimations().some((a) => a.playState === 'running' && a.animationName === 'pulse')`), way);
      assert.ok(await page.evaluate(`window.__changes > 0`), `${way}: the running times did not catch up`);
    } finally {
      await page.close();
    }
  }
});

test('a window that starts hidden asks for no pictures until it is shown', { skip }, async () => {
  const page = await openPage('hidden=1', FAST_TIMERS);
  try {
    await page.waitFor(`$calls('IsWindowShown').length === 1 && document.body.classList.contains('is-window-hidden')`);
    await new Promise((r) => setTimeout(r, 800));
    assert.equal(await page.evaluate(`$calls('GetThumbnails').length`), 0);
    await page.evaluate(`window.__mockWindowShown(true); true`);
    await page.waitFor(`$thumbShown('id-1')`);
  } finally {
    await page.close();
  }
});

// Every change under the body but the toasts, described as "<what> <where>".
const WATCH = `
  window.__records = [];
  window.__watch = new MutationObserver((r) => window.__records.push(...r));
  window.__watch.observe(document.body, { subtree: true, childList: true, attributes: true, characterData: true });
  window.$written = () => {
    window.__records.push(...window.__watch.takeRecords());
    const where = (n) => {
      const el = n.nodeType === 1 ? n : n.parentElement;
      const card = el?.closest('.card[data-id]');
      return (card ? card.dataset.id + ' ' : '') + (el ? el.tagName.toLowerCase() + '.' + [...el.classList].join('.') : '?');
    };
    const out = window.__records.filter((r) => !(r.target.closest ? r.target : r.target.parentElement)?.closest('.toasts'))
      .map((r) => r.type + (r.attributeName ? ':' + r.attributeName : '') + ' ' + where(r.target));
    window.__records = [];
    return out;
  };
  true
`;

test('a refresh with the same list writes nothing; the clock writes only the texts it moves', { skip }, async () => {
  const page = await openPage('', FROZEN_CLOCK);
  try {
    await page.waitFor(`$thumbShown('id-1') && $thumbShown('id-2') && $calls('HealthSummary').length > 0`);
    await page.waitFor(`[...document.querySelectorAll('.card-thumb-img')].every((i) => !i.src || i.complete)`);
    await page.evaluate(WATCH);
    await page.evaluate(`window.__drawn = 0; const put = CanvasRenderingContext2D.prototype.putImageData;
      CanvasRenderingContext2D.prototype.putImageData = function (...a) { window.__drawn++; return put.apply(this, a); }; true`);
    await page.evaluate(`import('/src/actions.js').then((m) => m.refreshList({ force: true }))`);
    await page.evaluate(`import('/src/actions.js').then((m) => m.refreshList({ force: true }))`);
    // A picture round with the same pictures, and the strips drawn again from the same summary.
    await page.evaluate(`(async () => { const n = $calls('GetThumbnails').length; while ($calls('GetThumbnails').length < n + 1) await new Promise((r) => setTimeout(r, 50)); })()`);
    await page.evaluate(`import('/src/health.js').then((m) => m.refreshHealth())`);
    assert.deepEqual(await page.evaluate(`$written()`), []);
    assert.equal(await page.evaluate(`window.__drawn`), 0, 'the strips were drawn again the same');

    // One second later only id-2's running time has moved ("5 分 12 秒" → "5 分 13 秒").
    const text = `$card('id-2').querySelectorAll('.card-row dd')[4].textContent`;
    const was = await page.evaluate(text);
    await page.evaluate(`$advance(1000); true`);
    await page.waitFor(`${text} !== ${JSON.stringify(was)}`);
    // A picture round may land meanwhile: a new picture, or a new age of an old one.
    const written = (await page.evaluate(`$written()`)).filter((w) => !/ (img\.card-thumb-img|span\.card-thumb-age)/.test(w));
    assert.ok(written.length > 0 && written.every((w) => w.startsWith('childList id-2 dd') || w.startsWith('characterData id-2 dd')), written.join('\n'));
  } finally {
    await page.close();
  }
});

test('a refresh that changes one account writes only that card', { skip }, async () => {
  const page = await openPage('', FROZEN_CLOCK);
  try {
    await page.waitFor(`$thumbShown('id-1') && $calls('HealthSummary').length > 0`);
    await page.evaluate(WATCH);
    await page.evaluate(`Object.assign(window.__mockAccounts()[3], { lastError: '等待游戏加载超时' }); true`);
    await page.evaluate(`import('/src/actions.js').then((m) => m.refreshList())`);
    const written = await page.evaluate(`$written()`);
    assert.ok(written.length > 0, 'the change was not written');
    assert.deepEqual(written.filter((w) => !w.includes(' id-4 ')), []);
  } finally {
    await page.close();
  }
});

test('the live view draws the newest frame, answers each drawn one and drops those it was too busy for', { skip }, async () => {
  const page = await openPage();
  try {
    await page.waitFor(`$thumbShown('id-1')`);
    await page.evaluate(`$card('id-1').querySelector('.card-thumb').click()`);
    await page.waitFor(`document.querySelector('.dialog-live .live-frame[data-seq]')`);
    assert.equal(await page.evaluate(`document.querySelector('.dialog-live .dialog-title').textContent`), '实时画面 · 铁血指挥官');
    const [id, maxWidth, maxHeight] = await page.evaluate(`$calls('OpenLiveView')[0].args`);
    assert.equal(id, 'id-1');
    assert.ok(maxWidth >= 320 && maxHeight >= 240, `${maxWidth}x${maxHeight}`);
    await page.waitFor(`$calls('LiveFrameShown').length >= 3`);
    const acks = await page.evaluate(`$calls('LiveFrameShown').map((c) => c.args)`);
    assert.ok(acks.every(([i, seq], n) => i === 'id-1' && (n === 0 || seq > acks[n - 1][1])), JSON.stringify(acks));

    // The stand-in's own frames stop; five come at once while the page is still drawing the first.
    await page.evaluate(`clearInterval(window.__mockLive.get('id-1').timer); true`);
    await page.waitFor(`(() => { const s = window.__mockLive.get('id-1'); return !s.awaiting && !s.waiting; })()`);
    const image = await page.evaluate(`$calls('GetThumbnails').length && document.querySelector('.card-thumb-img').src`);
    const seen = await page.evaluate(`$calls('LiveFrameShown').length`);
    await page.evaluate(`[1001, 1002, 1003, 1004, 1005].forEach((seq) => window.__mockEmit('liveFrame', { id: 'id-1', seq, image: ${JSON.stringify(image)}, pageWidth: 1280, pageHeight: 720 })); true`);
    await page.waitFor(`document.querySelector('.live-frame').dataset.seq === '1005'`);
    await page.waitFor(`$calls('LiveFrameShown').length === ${seen} + 2`);
    assert.deepEqual(await page.evaluate(`$calls('LiveFrameShown').slice(${seen}).map((c) => c.args)`), [['id-1', 1001], ['id-1', 1005]]);
    // Frames of another account are not this view's.
    await page.evaluate(`window.__mockEmit('liveFrame', { id: 'id-2', seq: 7, image: ${JSON.stringify(image)} }); true`);
    await page.evaluate(`new Promise((r) => setTimeout(r, 100))`);
    assert.equal(await page.evaluate(`document.querySelector('.live-frame').dataset.seq`), '1005');

    await page.evaluate(`document.querySelector('.dialog-live .dialog-x').click()`);
    await page.waitFor(`!document.querySelector('.dialog-live')`);
    assert.deepEqual(await page.evaluate(`$calls('CloseLiveView').map((c) => c.args)`), [['id-1']]);
  } finally {
    await page.close();
  }
});

test('mouse, keys and input-method text in the live view reach the account', { skip }, async () => {
  const page = await openPage();
  try {
    await page.waitFor(`$thumbShown('id-1')`);
    await page.evaluate(`$card('id-1').querySelector('.card-thumb').click()`);
    await page.waitFor(`document.querySelector('.live-frame[data-seq]') && document.activeElement === document.querySelector('.live-keys')`);
    const inputs = `$calls('LiveViewInput').map((c) => { assert: if (c.args[0] !== 'id-1') throw new Error(c.args[0]); return c.args[1]; })`;

    await page.evaluate(`(() => {
      const c = document.querySelector('.live-frame');
      const r = c.getBoundingClientRect();
      const at = (fx, fy, more) => ({ clientX: r.left + r.width * fx, clientY: r.top + r.height * fy, bubbles: true, ...more });
      c.dispatchEvent(new MouseEvent('mousedown', at(0.25, 0.5, { button: 0, buttons: 1, detail: 1, ctrlKey: true })));
      window.dispatchEvent(new MouseEvent('mouseup', at(0.25, 0.5, { button: 0, buttons: 0, detail: 1, ctrlKey: true })));
      c.dispatchEvent(new WheelEvent('wheel', at(0.75, 0.1, { deltaY: 100, deltaMode: 0, cancelable: true })));
      return true;
    })()`);
    await page.waitFor(`$calls('LiveViewInput').length === 3`);
    const [press, release, wheel] = await page.evaluate(inputs);
    const near = (v, want) => Math.abs(v - want) < 0.01;
    assert.ok(near(press.x, 0.25) && near(press.y, 0.5), JSON.stringify(press));
    assert.deepEqual({ ...press, x: 0, y: 0 }, { kind: 'mouse', type: 'mousePressed', x: 0, y: 0, button: 'left', clickCount: 1, deltaX: 0, deltaY: 0, modifiers: 2 });
    assert.equal(release.type, 'mouseReleased');
    assert.equal(release.button, 'left');
    assert.ok(near(wheel.x, 0.75) && near(wheel.y, 0.1) && wheel.type === 'mouseWheel' && wheel.deltaY === 100, JSON.stringify(wheel));

    // Many moves in a row are thinned out, the last one kept.
    await page.evaluate(`(() => {
      const c = document.querySelector('.live-frame');
      const r = c.getBoundingClientRect();
      for (let i = 1; i <= 30; i++) c.dispatchEvent(new MouseEvent('mousemove', { clientX: r.left + r.width * i / 40, clientY: r.top + 5, bubbles: true }));
      return true;
    })()`);
    await page.waitFor(`${inputs}.at(-1).type === 'mouseMoved' && Math.abs(${inputs}.at(-1).x - 0.75) < 0.01`);
    const moves = (await page.evaluate(inputs)).filter((i) => i.type === 'mouseMoved');
    assert.ok(moves.length >= 2 && moves.length <= 5, `${moves.length} moves sent`);

    const before = await page.evaluate(`$calls('LiveViewInput').length`);
    await page.evaluate(`(() => {
      const k = document.querySelector('.live-keys');
      k.dispatchEvent(new KeyboardEvent('keydown', { key: 'a', code: 'KeyA', keyCode: 65, bubbles: true, cancelable: true }));
      k.dispatchEvent(new KeyboardEvent('keyup', { key: 'a', code: 'KeyA', keyCode: 65, bubbles: true, cancelable: true }));
      // An input method composes: its keys are not the text, the end of the composition is.
      k.dispatchEvent(new CompositionEvent('compositionstart', { data: '', bubbles: true }));
      k.dispatchEvent(new KeyboardEvent('keydown', { key: 'Process', code: 'KeyN', keyCode: 229, isComposing: true, bubbles: true, cancelable: true }));
      k.value = '你好';
      k.dispatchEvent(new InputEvent('input', { data: '你好', inputType: 'insertCompositionText', isComposing: true, bubbles: true }));
      k.dispatchEvent(new CompositionEvent('compositionend', { data: '你好', bubbles: true }));
      // Text that comes without keys (a paste, a dictation).
      k.value = '粘贴';
      k.dispatchEvent(new InputEvent('input', { data: '粘贴', inputType: 'insertFromPaste', bubbles: true }));
      return true;
    })()`);
    await page.waitFor(`$calls('LiveViewInput').length === ${before} + 4`);
    assert.deepEqual((await page.evaluate(inputs)).slice(before), [
      { kind: 'key', type: 'keyDown', key: 'a', code: 'KeyA', text: 'a', windowsVirtualKeyCode: 65, modifiers: 0 },
      { kind: 'key', type: 'keyUp', key: 'a', code: 'KeyA', text: '', windowsVirtualKeyCode: 65, modifiers: 0 },
      { kind: 'text', text: '你好' },
      { kind: 'text', text: '粘贴' },
    ]);
    assert.equal(await page.evaluate(`document.querySelector('.live-keys').value`), '');
  } finally {
    await page.close();
  }
});

test('the live view closes by itself when the program ends it, and says why', { skip }, async () => {
  const cases = [
    ['the window is hidden', `window.__mockWindowShown(false)`, '实时画面已结束：窗口已隐藏'],
    ['the account stops', `window.vnApp.StopAccount('id-1')`, '实时画面已结束：账号已停止'],
  ];
  for (const [why, end, toast] of cases) {
    const page = await openPage();
    try {
      await page.waitFor(`$thumbShown('id-1')`);
      await page.evaluate(`$card('id-1').querySelector('.card-thumb').click()`);
      await page.waitFor(`document.querySelector('.live-frame[data-seq]')`);
      await page.evaluate(`${end}; true`);
      await page.waitFor(`!document.querySelector('.dialog-live')`);
      assert.ok(await page.waitFor(`$toasts().includes('${toast}')`), why);
      assert.equal(await page.evaluate(`$calls('CloseLiveView').length`), 0, `${why}: the program had ended it already`);
    } finally {
      await page.close();
    }
  }
});
