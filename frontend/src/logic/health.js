// Account health from the program's journal summaries: how a timeline strip maps spans and
// closes onto pixels, what a hover shows, and how the health view sorts its rows. No DOM.

import { DAY, HOUR, MINUTE, formatLocalDate } from './time.js';

/** Close kinds in the order the totals list them, with their label and mark colour. */
export const CLOSE_KINDS = [
  { kind: 'kick-out', label: '踢下线', tone: 'bad' },
  { kind: 'ban', label: '封禁', tone: 'bad' },
  { kind: 'login-refused', label: '登录被拒', tone: 'bad' },
  { kind: 'maintenance', label: '维护/重启', tone: 'warn' },
  { kind: 'link-lost', label: '掉线', tone: 'grey' },
  { kind: 'login-timeout', label: '登录超时', tone: 'grey' },
  { kind: 'start-failed', label: '启动失败', tone: 'grey' },
  { kind: 'browser-gone', label: '浏览器关闭', tone: 'grey' },
  { kind: 'renderer-crash', label: '渲染进程崩溃', tone: 'grey' },
  { kind: 'user-stop', label: '手动停止', tone: '' },
  { kind: 'program-exit', label: '程序退出', tone: '' },
];
const BY_KIND = new Map(CLOSE_KINDS.map((k) => [k.kind, k]));

export function closeLabel(kind) {
  return BY_KIND.get(kind)?.label || kind || '关闭';
}

/** 'bad' (red), 'warn' (amber), 'grey', or '' for closes the strip does not mark. */
export function closeTone(kind) {
  return BY_KIND.has(kind) ? BY_KIND.get(kind).tone : 'grey';
}

const pad = (n) => String(n).padStart(2, '0');

/** HH:MM, with the date in front when the instant is not on the day of `ref`. */
export function clockText(ms, ref) {
  const d = new Date(ms);
  const hm = `${pad(d.getHours())}:${pad(d.getMinutes())}`;
  return ref !== undefined && formatLocalDate(ms) === formatLocalDate(ref) ? hm : `${formatLocalDate(ms).slice(5)} ${hm}`;
}

/** "3 小时 5 分", "12 分", "0 分". */
export function durationText(ms) {
  const minutes = Math.round(Math.max(0, ms) / MINUTE);
  const h = Math.floor(minutes / 60);
  return h > 0 ? `${h} 小时 ${minutes % 60} 分` : `${minutes} 分`;
}

/**
 * Pixel layout of one strip `width` pixels wide over [from, to]: spans as { x, w, from, to }
 * (at least one pixel wide, so a short session still shows) and marks as { x, t, kind, tone,
 * reason } for the closes the strip marks.
 */
export function stripLayout(account, from, to, width) {
  const scale = width / Math.max(1, to - from);
  const xOf = (t) => Math.min(width, Math.max(0, (t - from) * scale));
  const spans = [];
  for (const [a, b] of account?.spans || []) {
    if (b <= from || a >= to) continue;
    const x = xOf(a);
    spans.push({ x, w: Math.max(1, xOf(b) - x), from: a, to: b });
  }
  const marks = [];
  for (const m of account?.marks || []) {
    const tone = closeTone(m.kind);
    if (!tone || m.t < from || m.t > to) continue;
    marks.push({ x: xOf(m.t), t: m.t, kind: m.kind, tone, reason: m.reason || '' });
  }
  return { spans, marks };
}

/** What one pixel column of a strip shows; a later code wins over an earlier one. */
export const COLUMN = { track: 0, online: 1, grey: 2, warn: 3, bad: 4 };
const TONE_COLUMN = { '': 0, grey: COLUMN.grey, warn: COLUMN.warn, bad: COLUMN.bad };
const KIND_COLUMN = new Map(CLOSE_KINDS.map((k) => [k.kind, TONE_COLUMN[k.tone]]));

/**
 * The strip as `columns` pixel columns over [from, to]: a column is online when any span
 * touches it, and a marked close covers `markColumns` columns around its time. One pass over
 * the spans and marks and no objects, so a week of a hundred accounts draws at once.
 */
export function stripColumns(account, from, to, columns, markColumns = 2) {
  const out = new Uint8Array(columns);
  const scale = columns / Math.max(1, to - from);
  for (const [a, b] of account?.spans || []) {
    if (b <= from || a >= to) continue;
    const x0 = Math.floor((Math.max(a, from) - from) * scale);
    const x1 = Math.max(x0 + 1, Math.ceil((Math.min(b, to) - from) * scale));
    out.fill(COLUMN.online, x0, Math.min(columns, x1));
  }
  for (const m of account?.marks || []) {
    const code = KIND_COLUMN.get(m.kind) ?? COLUMN.grey;
    if (!code || m.t < from || m.t > to) continue;
    const x0 = Math.min(columns - markColumns, Math.max(0, Math.round((m.t - from) * scale) - (markColumns >> 1)));
    for (let x = x0; x < x0 + markColumns; x++) if (out[x] < code) out[x] = code;
  }
  return out;
}

/**
 * What the pointer at x points at: the nearest mark within `reach` pixels (a mark beats the
 * span it ends), else the span under it, else null. Answers { text } for the hover.
 */
export function hoverAt(layout, x, reach = 4, ref) {
  let best = null;
  for (const m of layout.marks) {
    const d = Math.abs(m.x - x);
    if (d <= reach && (!best || d < best.d)) best = { d, m };
  }
  if (best) {
    const { m } = best;
    return { text: `${clockText(m.t, ref)} ${closeLabel(m.kind)}${m.reason ? `：${m.reason}` : ''}` };
  }
  for (const s of layout.spans) {
    if (x >= s.x && x <= s.x + s.w) {
      return { text: `在线 ${clockText(s.from, ref)} – ${clockText(s.to, ref)}（${durationText(s.to - s.from)}）` };
    }
  }
  return null;
}

/** Totals of one account over a window: kick-outs (with bans), online share 0..1, closes by kind. */
export function healthTotals(account, from, to, now) {
  const closes = account?.closes || {};
  const elapsed = Math.max(1, Math.min(to, now ?? to) - from);
  return {
    kickouts: (closes['kick-out'] || 0) + (closes.ban || 0),
    share: Math.min(1, (account?.onlineMs || 0) / elapsed),
    closes,
  };
}

/** Rows sorted by 'kickouts' (most first) or 'share' (least online first); ties keep list order. */
export function sortHealthRows(accounts, key, from, to, now) {
  const rows = accounts.map((a, i) => ({ account: a, i, totals: healthTotals(a, from, to, now) }));
  rows.sort((p, q) => {
    const d = key === 'share' ? p.totals.share - q.totals.share : q.totals.kickouts - p.totals.kickouts;
    return d || p.i - q.i;
  });
  return rows;
}

/** The window of a chosen local day ("YYYY-MM-DD"), or of the seven days ending with it. */
export function healthWindow(date, range) {
  const [y, m, d] = date.split('-').map(Number);
  const end = new Date(y, m - 1, d + 1).getTime();
  const start = range === 'week' ? new Date(y, m - 1, d - 6).getTime() : new Date(y, m - 1, d).getTime();
  return { from: start, to: end };
}

/** Tick positions for an axis: every 3 hours over a day, every day over longer windows. */
export function axisTicks(from, to) {
  const ticks = [];
  const step = to - from > DAY + HOUR ? DAY : 3 * HOUR;
  const first = new Date(from);
  first.setMinutes(0, 0, 0);
  if (step === DAY) first.setHours(0);
  for (let t = first.getTime(); t < to; t = step === DAY ? new Date(new Date(t).setDate(new Date(t).getDate() + 1)).getTime() : t + step) {
    if (t < from) continue;
    const d = new Date(t);
    ticks.push({ t, text: step === DAY ? `${d.getMonth() + 1}/${d.getDate()}` : `${pad(d.getHours())}:00` });
  }
  return ticks;
}
