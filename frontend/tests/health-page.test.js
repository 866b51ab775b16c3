// The health strips and the "账号健康" view in headless Chromium, against the development
// bridge stand-in with a fixed clock and a fixed journal summary: the spans and marks land
// where their times say, the hover names the close, the view sorts and follows the theme.

import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { fileURLToPath } from 'node:url';
import { dirname, join } from 'node:path';
import { haveChromium, launchBrowser, serve } from './support/browser.js';

const frontend = join(dirname(fileURLToPath(import.meta.url)), '..');
const skip = haveChromium ? false : 'chromium not installed';

const NOW = Date.UTC(2026, 2, 10, 4, 0);
const H = 3600e3;
// The fixed journal, as the program summarises it: id-1 online three times with a kick-out and
// a maintenance close between; id-2 banned once; every other account quiet.
const FIXTURE = `
  Date.now = () => ${NOW};
  window.__mockHealth = (from, to, now) => ({
    from, to, now,
    accounts: window.__mockAccounts().map((a) => ({ id: a.id, label: a.profileDir, name: a.name || a.uid, onlineMs: 0, closes: {}, lastClose: null, spans: [], marks: [] }))
      .map((a) => a.id === 'id-1' ? { ...a, onlineMs: 18 * ${H},
          spans: [[now - 20 * ${H}, now - 14 * ${H}], [now - 13 * ${H}, now - 5 * ${H}], [now - 4 * ${H}, now]],
          marks: [{ t: now - 14 * ${H}, kind: 'kick-out', reason: '其他终端登录（账号重复登录）' },
                  { t: now - 5 * ${H}, kind: 'maintenance', reason: '服务器维护/停服' }],
          closes: { 'kick-out': 1, maintenance: 1 }, lastClose: { t: now - 5 * ${H}, kind: 'maintenance', reason: '服务器维护/停服' } }
        : a.id === 'id-2' ? { ...a, onlineMs: 2 * ${H}, spans: [[now - 3 * ${H}, now - ${H}]],
          marks: [{ t: now - ${H}, kind: 'ban', reason: '账号被封禁' }], closes: { ban: 1 },
          lastClose: { t: now - ${H}, kind: 'ban', reason: '账号被封禁' } }
        : a),
  });
  // Colour of the strip pixel at a time of the window (the canvas is drawn at one device pixel per CSS pixel).
  window.$stripAt = (strip, t, from, to) => {
    const c = strip.querySelector('canvas');
    const x = Math.min(c.width - 1, Math.floor(((t - from) / (to - from)) * c.width));
    return [...c.getContext('2d').getImageData(x, Math.floor(c.height / 2), 1, 1).data.slice(0, 3)].join(',');
  };
  // The same on the health view's board, at the row of an account.
  window.$boardAt = (id, t, from, to) => {
    const board = document.querySelector('.health-board');
    const slot = document.querySelector('.health-row[data-id="' + id + '"] .health-slot').getBoundingClientRect();
    const b = board.getBoundingClientRect();
    const x = Math.min(board.width - 1, Math.floor(((t - from) / (to - from)) * board.width));
    const y = Math.floor(slot.top - b.top + slot.height / 2);
    return [...board.getContext('2d').getImageData(x, y, 1, 1).data.slice(0, 3)].join(',');
  };
  window.$boardHover = (id, t, from, to) => {
    const board = document.querySelector('.health-board');
    const slot = document.querySelector('.health-row[data-id="' + id + '"] .health-slot').getBoundingClientRect();
    const b = board.getBoundingClientRect();
    board.dispatchEvent(new MouseEvent('mousemove', { clientX: b.left + ((t - from) / (to - from)) * b.width, clientY: slot.top + slot.height / 2, bubbles: true }));
    const tip = document.querySelector('.health-tip');
    return tip && !tip.hidden ? tip.textContent : null;
  };
  window.$hover = (strip, t, from, to) => {
    const box = strip.getBoundingClientRect();
    const x = box.left + ((t - from) / (to - from)) * box.width;
    strip.dispatchEvent(new MouseEvent('mousemove', { clientX: x, clientY: box.top + 2, bubbles: true }));
    const tip = document.querySelector('.health-tip');
    return tip && !tip.hidden ? tip.textContent : null;
  };
  // Times of day; one on another day than now carries its month and day.
  window.$hm = (ms) => {
    const d = new Date(ms);
    const p = (n) => String(n).padStart(2, '0');
    const hm = p(d.getHours()) + ':' + p(d.getMinutes());
    return d.toDateString() === new Date(${NOW}).toDateString() ? hm : p(d.getMonth() + 1) + '-' + p(d.getDate()) + ' ' + hm;
  };
`;
const GREEN = '34,197,94';
const RED = '239,68,68';
const AMBER = '245,158,11';
const TRACK_LIGHT = '236,239,244';
const TRACK_DARK = '39,45,56';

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

async function openPage(query = '') {
  const page = await browser.newPage(`${server.url}/dev/index-mock.html?${query}`, { beforeLoad: FIXTURE });
  await page.waitFor(`document.querySelectorAll('.card[data-id]').length > 0`);
  await page.waitFor(`window.__mockCalls.some((c) => c.name === 'HealthSummary')`);
  return page;
}

test('a card strip shows the last 24 hours of its journal: spans, marks and hover texts', { skip }, async () => {
  const page = await openPage();
  try {
    const strip = `document.querySelector('.card[data-id="id-1"] .card-health')`;
    const window24 = `${NOW - 24 * H}, ${NOW}`;
    assert.deepEqual(await page.evaluate(`window.__mockCalls.find((c) => c.name === 'HealthSummary').args`), [24]);
    await page.waitFor(`$stripAt(${strip}, ${NOW - 17 * H}, ${window24}) === '${GREEN}'`);
    const at = (hoursAgo) => page.evaluate(`$stripAt(${strip}, ${NOW - hoursAgo * H}, ${window24})`);
    assert.equal(await at(22), TRACK_LIGHT, 'offline before the first session');
    assert.equal(await at(13.5), TRACK_LIGHT, 'offline after the kick-out');
    assert.equal(await at(9), GREEN);
    assert.equal(await at(14), RED, 'the kick-out');
    assert.equal(await at(5), AMBER, 'the maintenance close');
    assert.equal(await at(0.5), GREEN, 'still online');

    assert.equal(await page.evaluate(`$hover(${strip}, ${NOW - 14 * H}, ${window24})`),
      await page.evaluate(`$hm(${NOW - 14 * H}) + ' 踢下线：其他终端登录（账号重复登录）'`));
    assert.equal(await page.evaluate(`$hover(${strip}, ${NOW - 9 * H}, ${window24})`),
      await page.evaluate(`'在线 ' + $hm(${NOW - 13 * H}) + ' – ' + $hm(${NOW - 5 * H}) + '（8 小时 0 分）'`));
    assert.equal(await page.evaluate(`$hover(${strip}, ${NOW - 22 * H}, ${window24})`), null);

    // A quiet account's strip is an empty track.
    assert.equal(await page.evaluate(`$stripAt(document.querySelector('.card[data-id="id-7"] .card-health'), ${NOW - 9 * H}, ${window24})`), TRACK_LIGHT);
  } finally {
    await page.close();
  }
});

test('the health view stacks every account over the chosen day, sorts, and follows the theme', { skip }, async () => {
  const page = await openPage();
  try {
    await page.evaluate(`document.querySelector('.topbar button[title^="各账号"]').click()`);
    await page.waitFor(`document.querySelectorAll('.dialog-health .health-row[data-id]').length === window.__mockAccounts().length`);
    const call = await page.evaluate(`window.__mockCalls.find((c) => c.name === 'HealthTimeline').args`);
    const today = await page.evaluate(`(() => { const d = new Date(${NOW}); return [new Date(d.getFullYear(), d.getMonth(), d.getDate()).getTime(), new Date(d.getFullYear(), d.getMonth(), d.getDate() + 1).getTime()]; })()`);
    assert.deepEqual(call, today);

    const order = () => page.evaluate(`[...document.querySelectorAll('.dialog-health .health-row[data-id]')].map((r) => r.dataset.id)`);
    const byKickouts = await order();
    assert.deepEqual(byKickouts.slice(0, 2), ['id-1', 'id-2']);
    assert.equal(await page.evaluate(`document.querySelector('.health-row[data-id="id-2"] .health-totals small').textContent`), '封禁 1');
    assert.equal(await page.evaluate(`document.querySelector('.health-row[data-id="id-2"] .health-totals').title`), '最后：封禁（账号被封禁）');

    await page.evaluate(`(() => { const s = document.querySelector('.health-sort'); s.value = 'share'; s.dispatchEvent(new Event('change')); })()`);
    const byShare = await order();
    assert.equal(byShare[byShare.length - 1], 'id-1', 'the most online last');
    assert.equal(byShare.indexOf('id-2') > 0, true);

    const [from, to] = today;
    const at = (id, t) => page.evaluate(`$boardAt('${id}', ${t}, ${from}, ${to})`);
    assert.equal(await at('id-1', NOW - 0.5 * H), GREEN);
    assert.equal(await at('id-1', to - 60e3), TRACK_LIGHT, 'the future is empty');
    assert.equal(await at('id-2', NOW - H), RED, 'the ban, on its own row');
    assert.equal(await at('id-2', NOW - 2 * H), GREEN);
    assert.equal(await page.evaluate(`$boardHover('id-2', ${NOW - H}, ${from}, ${to})`),
      await page.evaluate(`$hm(${NOW - H}) + ' 封禁：账号被封禁'`));
    await page.evaluate(`document.documentElement.classList.add('dark')`);
    await page.waitFor(`$boardAt('id-1', ${to - 60e3}, ${from}, ${to}) === '${TRACK_DARK}'`);
    assert.equal(await at('id-1', NOW - 0.5 * H), GREEN);

    // A week asks for the seven days ending with the chosen one.
    await page.evaluate(`[...document.querySelectorAll('.seg-btn')].find((b) => b.textContent === '周').click()`);
    await page.waitFor(`window.__mockCalls.filter((c) => c.name === 'HealthTimeline').length === 2`);
    const week = await page.evaluate(`window.__mockCalls.filter((c) => c.name === 'HealthTimeline')[1].args`);
    assert.equal(week[1], to);
    assert.equal(Math.round((week[1] - week[0]) / (24 * H)), 7);
  } finally {
    await page.close();
  }
});
