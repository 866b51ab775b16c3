import { test } from 'node:test';
import assert from 'node:assert/strict';
import { COLUMN, closeTone, healthTotals, healthWindow, hoverAt, sortHealthRows, stripColumns, stripLayout } from '../src/logic/health.js';

const MIN = 60000;
const from = Date.UTC(2026, 2, 10, 0, 0);
const to = from + 1000 * MIN; // 1000 minutes over 1000 pixels: one pixel a minute

test('a strip maps spans and marked closes onto pixels, clipped to its window', () => {
  const account = {
    spans: [[from - 50 * MIN, from + 100 * MIN], [from + 300 * MIN, from + 300 * MIN + 10000], [from + 990 * MIN, to + 50 * MIN], [to + MIN, to + 2 * MIN]],
    marks: [
      { t: from + 100 * MIN, kind: 'kick-out', reason: '其他终端登录' },
      { t: from + 400 * MIN, kind: 'user-stop', reason: '手动停止' },
      { t: from + 500 * MIN, kind: 'maintenance', reason: '服务器维护/停服' },
      { t: from + 600 * MIN, kind: 'link-lost', reason: '与服务器断开' },
      { t: from - MIN, kind: 'ban', reason: 'before the window' },
    ],
  };
  const layout = stripLayout(account, from, to, 1000);
  assert.deepEqual(layout.spans.map((s) => [s.x, s.w]), [[0, 100], [300, 1], [990, 10]]);
  assert.deepEqual(layout.marks.map((m) => [m.x, m.tone]), [[100, 'bad'], [500, 'warn'], [600, 'grey']]);
});

test('close kinds take their colours; unknown kinds are grey, the user\'s stops unmarked', () => {
  const cases = [['kick-out', 'bad'], ['ban', 'bad'], ['maintenance', 'warn'], ['link-lost', 'grey'],
    ['login-timeout', 'grey'], ['user-stop', ''], ['program-exit', ''], ['something-new', 'grey']];
  for (const [kind, tone] of cases) assert.equal(closeTone(kind), tone, kind);
});

test('hovering finds the nearest mark within reach before the span under it', () => {
  const layout = stripLayout({
    spans: [[from + 60 * MIN, from + 185 * MIN]],
    marks: [{ t: from + 185 * MIN, kind: 'ban', reason: '账号被封禁' }, { t: from + 190 * MIN, kind: 'maintenance', reason: '' }],
  }, from, to, 1000);
  const ref = from;
  const at = (x) => hoverAt(layout, x, 4, ref)?.text ?? null;
  const hm = (ms) => { const d = new Date(ms); return `${String(d.getHours()).padStart(2, '0')}:${String(d.getMinutes()).padStart(2, '0')}`; };
  assert.equal(at(184), `${hm(from + 185 * MIN)} 封禁：账号被封禁`);
  assert.equal(at(189), `${hm(from + 190 * MIN)} 维护/重启`);
  assert.match(at(100), /^在线 .* – .*（2 小时 5 分）$/);
  assert.equal(at(500), null);
});

test('totals count kick-outs with bans and share the elapsed part of the window', () => {
  const account = { onlineMs: 250 * MIN, closes: { 'kick-out': 2, ban: 1, 'link-lost': 4 } };
  const t = healthTotals(account, from, to, from + 500 * MIN);
  assert.equal(t.kickouts, 3);
  assert.equal(t.share, 0.5);
  assert.equal(healthTotals({}, from, to).share, 0);
});

test('rows sort by kick-outs (most first) or by online share (least first), ties in list order', () => {
  const rows = [
    { id: 'a', onlineMs: 900 * MIN, closes: { 'kick-out': 1 } },
    { id: 'b', onlineMs: 100 * MIN, closes: { ban: 1, 'kick-out': 2 } },
    { id: 'c', onlineMs: 500 * MIN, closes: {} },
    { id: 'd', onlineMs: 500 * MIN, closes: { 'kick-out': 1 } },
  ];
  assert.deepEqual(sortHealthRows(rows, 'kickouts', from, to, to).map((r) => r.account.id), ['b', 'a', 'd', 'c']);
  assert.deepEqual(sortHealthRows(rows, 'share', from, to, to).map((r) => r.account.id), ['b', 'c', 'd', 'a']);
});

test('a chosen day is local midnight to midnight; a week is the seven days ending with it', () => {
  const day = healthWindow('2026-03-10', 'day');
  assert.equal(day.from, new Date(2026, 2, 10).getTime());
  assert.equal(day.to, new Date(2026, 2, 11).getTime());
  const week = healthWindow('2026-03-01', 'week');
  assert.equal(week.from, new Date(2026, 1, 23).getTime());
  assert.equal(week.to, new Date(2026, 2, 2).getTime());
});

test('strip columns: spans touch every column they cross, marks cover their width and the worst wins', () => {
  const cols = stripColumns({
    spans: [[from + 95 * MIN, from + 301 * MIN], [from + 600 * MIN, from + 600 * MIN + 1000], [to - MIN, to + 50 * MIN]],
    marks: [
      { t: from + 500 * MIN, kind: 'link-lost' },
      { t: from + 501 * MIN, kind: 'ban' },
      { t: from + 700 * MIN, kind: 'user-stop' },
      { t: from + 800 * MIN, kind: 'maintenance' },
      { t: to, kind: 'kick-out' },
    ],
  }, from, to, 10, 1); // 100 minutes a column
  assert.deepEqual([...cols], [
    COLUMN.online, // 95 min
    COLUMN.online, COLUMN.online, COLUMN.online, // up to 301 min
    COLUMN.track,
    COLUMN.bad, // link lost at 500 and a ban at 501: the ban shows
    COLUMN.online, // a second-long session still takes its column
    COLUMN.track, // the user's stop is not marked
    COLUMN.warn,
    COLUMN.bad, // a close at the very end stays inside the strip
  ]);
});
