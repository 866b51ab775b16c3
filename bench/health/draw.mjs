// Drawing the health view for many accounts in the page, in headless Chromium: the rows of a
// week's summary (spans and marks as the program sends them) are rendered into the view's
// list, sorted, laid out and painted on their canvases.
//   node bench/health/draw.mjs [accounts=100] [days=7] [eventsPerDay=200] [runs=10]
import { fileURLToPath } from 'node:url';
import { dirname, join } from 'node:path';
import { launchBrowser, serve } from '../../frontend/tests/support/browser.js';

const [accounts = 100, days = 7, perDay = 200, runs = 10] = process.argv.slice(2).map(Number);
const frontend = join(dirname(fileURLToPath(import.meta.url)), '../../frontend');

const server = await serve(frontend);
const browser = await launchBrowser();
try {
  const page = await browser.newPage(`${server.url}/dev/index-mock.html`);
  await page.waitFor(`document.querySelectorAll('.card[data-id]').length > 0`);
  const result = await page.evaluate(`(async () => {
    const { renderHealthRows } = await import('/src/views/health-view.js');
    const { HealthBoard } = await import('/src/views/health-board.js');
    const { h } = await import('/src/dom.js');
    const MIN = 60000, DAY = 24 * 60 * MIN;
    const now = Date.now(), to = now, from = now - ${days} * DAY;
    // Five events a session (start, online, close, re-login armed and fired).
    const sessionsPerDay = ${perDay} / 5;
    const step = DAY / sessionsPerDay;
    const kinds = ['kick-out', 'link-lost', 'maintenance', 'user-stop', 'login-timeout', 'ban'];
    const rows = [];
    for (let a = 0; a < ${accounts}; a++) {
      const spans = [], marks = [], closes = {};
      let onlineMs = 0;
      for (let t = from + (a * 7919) % step; t + step * 0.6 < to; t += step) {
        spans.push([t, t + step * 0.6]);
        onlineMs += step * 0.6;
        const kind = kinds[(a + marks.length) % kinds.length];
        marks.push({ t: t + step * 0.6, kind, reason: '其他终端登录（账号重复登录）' });
        closes[kind] = (closes[kind] || 0) + 1;
      }
      rows.push({ id: 'acc-' + a, label: String(100000 + a), name: '指挥官' + a, onlineMs, closes, lastClose: marks[marks.length - 1], spans, marks });
    }
    const summary = { from, to, now, accounts: rows };
    const list = h('div', { class: 'health-list' });
    const box = h('section', { class: 'dialog dialog-wide dialog-health' }, h('div', { class: 'dialog-body' }, list));
    document.body.append(h('div', { class: 'dialog-backdrop' }, box));
    const board = new HealthBoard(list);
    const frame = () => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
    const render = [], painted = [];
    for (let i = 0; i < ${runs}; i++) {
      await frame();
      const t0 = performance.now();
      renderHealthRows(list, board, summary, i % 2 ? 'share' : 'kickouts');
      const t1 = performance.now();
      await frame();
      render.push(t1 - t0);
      painted.push(performance.now() - t0);
    }
    const med = (xs) => xs.slice().sort((p, q) => p - q)[xs.length >> 1];
    return { render: med(render), renderMin: Math.min(...render), renderMax: Math.max(...render), painted: med(painted),
      spans: rows.reduce((n, r) => n + r.spans.length, 0), marks: rows.reduce((n, r) => n + r.marks.length, 0) };
  })()`);
  console.log(`page: ${accounts} accounts x ${days} days (${result.spans} spans, ${result.marks} marks)`);
  console.log(`health view render: median ${result.render.toFixed(1)} ms (min ${result.renderMin.toFixed(1)}, max ${result.renderMax.toFixed(1)}); to the next frame: median ${result.painted.toFixed(1)} ms over ${runs} runs`);
  await page.close();
} finally {
  await browser.close();
  await server.close();
}
