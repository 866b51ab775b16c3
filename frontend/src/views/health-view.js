// "账号健康": every account's strip over a chosen day or week, stacked, with its totals;
// sortable by kick-outs and by online share.

import { h, clear, setText } from '../dom.js';
import { call } from '../bridge.js';
import { openDialog } from '../dialogs/dialog.js';
import { formatLocalDate } from '../logic/time.js';
import { axisTicks, closeLabel, durationText, healthWindow, sortHealthRows } from '../logic/health.js';
import { HealthBoard } from './health-board.js';

const TOTAL_KINDS = ['kick-out', 'ban', 'maintenance', 'link-lost', 'login-timeout'];

function percent(share) {
  return `${Math.round(share * 100)}%`;
}

function axis(from, to) {
  const el = h('div', { class: 'health-axis' });
  for (const tick of axisTicks(from, to)) {
    el.append(h('span', { class: 'health-tick', style: `left:${((tick.t - from) / (to - from)) * 100}%`, text: tick.text }));
  }
  return el;
}

/**
 * Draws the rows of a summary ({from, to, now, accounts}) into `list`, sorted by `sortKey`,
 * their strips on `board`.
 */
export function renderHealthRows(list, board, summary, sortKey) {
  const { from, to, now } = summary;
  clear(list);
  const rows = sortHealthRows(summary.accounts || [], sortKey, from, to, now);
  const slots = [];
  const header = h('div', { class: 'health-row health-row-head' },
    h('span', { class: 'health-name', text: '账号' }), axis(from, to), h('span', { class: 'health-totals', text: '在线率 · 异常' }));
  list.append(header);
  for (const { account: a, totals } of rows) {
    const slot = h('div', { class: 'health-slot' });
    const counts = TOTAL_KINDS.filter((k) => totals.closes[k]).map((k) => `${closeLabel(k)} ${totals.closes[k]}`);
    const last = a.lastClose ? `最后：${closeLabel(a.lastClose.kind)}${a.lastClose.reason ? `（${a.lastClose.reason}）` : ''}` : '';
    const row = h('div', { class: 'health-row', dataset: { id: a.id } },
      h('span', { class: 'health-name', title: `${a.name || a.label}（${a.label}）` },
        h('b', { text: a.name || a.label }), h('small', { text: a.label })),
      slot,
      h('span', { class: 'health-totals', title: last },
        h('b', { class: 'health-share', text: percent(totals.share), title: `在线 ${durationText(a.onlineMs)}` }),
        h('small', { class: totals.kickouts ? 'health-bad' : '', text: counts.join(' · ') || '无异常' })));
    list.append(row);
    slots.push({ slot, account: a });
  }
  if (rows.length === 0) list.append(h('div', { class: 'health-empty', text: '还没有账号。' }));
  board.paint(slots, from, to, now);
}

export function openHealthView() {
  const today = formatLocalDate(Date.now());
  const view = { range: 'day', date: today, sort: 'kickouts', summary: null };

  const rangeDay = h('button', { class: 'seg-btn', type: 'button', text: '日' });
  const rangeWeek = h('button', { class: 'seg-btn', type: 'button', text: '周' });
  const dateInput = h('input', { class: 'input health-date', type: 'date', value: today, max: today, 'aria-label': '日期' });
  const sortSelect = h('select', { class: 'input health-sort', 'aria-label': '排序' },
    h('option', { value: 'kickouts', text: '按踢下线次数' }), h('option', { value: 'share', text: '按在线率（低→高）' }));
  const status = h('span', { class: 'health-status' });
  const list = h('div', { class: 'health-list' });
  const board = new HealthBoard(list);

  const draw = () => {
    if (view.summary) renderHealthRows(list, board, view.summary, view.sort);
  };
  const load = async () => {
    const { from, to } = healthWindow(view.date, view.range);
    rangeDay.classList.toggle('is-on', view.range === 'day');
    rangeWeek.classList.toggle('is-on', view.range === 'week');
    setText(status, '读取中…');
    try {
      const summary = await call('HealthTimeline', from, to);
      if (from !== healthWindow(view.date, view.range).from) return; // the choice changed meanwhile
      view.summary = summary;
      setText(status, '');
      draw();
    } catch (e) {
      setText(status, `读取失败：${e.message}`);
    }
  };

  rangeDay.addEventListener('click', () => { view.range = 'day'; load(); });
  rangeWeek.addEventListener('click', () => { view.range = 'week'; load(); });
  dateInput.addEventListener('change', () => { view.date = dateInput.value || today; load(); });
  sortSelect.addEventListener('change', () => { view.sort = sortSelect.value; draw(); });

  // The strips follow the theme while the view is open.
  const themeWatch = new MutationObserver(() => board.repaint());
  // A wider or narrower window moves the rows' slots: lay the board out again.
  let resizing = null;
  const onResize = () => {
    clearTimeout(resizing);
    resizing = setTimeout(draw, 100);
  };
  window.addEventListener('resize', onResize);
  themeWatch.observe(document.documentElement, { attributes: true, attributeFilter: ['class'] });

  const dialog = openDialog({
    title: '账号健康',
    kind: 'health',
    wide: true,
    body: [
      h('div', { class: 'health-controls' }, h('div', { class: 'seg' }, rangeDay, rangeWeek), dateInput, sortSelect, status,
        h('span', { class: 'health-legend' },
          h('i', { class: 'lg lg-online' }), '在线', h('i', { class: 'lg lg-bad' }), '踢下线/封禁',
          h('i', { class: 'lg lg-warn' }), '维护', h('i', { class: 'lg lg-grey' }), '掉线/超时')),
      list,
    ],
    buttons: [],
    cancel: false,
    onClose: () => {
      themeWatch.disconnect();
      window.removeEventListener('resize', onResize);
      clearTimeout(resizing);
    },
  });
  dialog.el.classList.add('dialog-health');
  load();
  return dialog;
}
