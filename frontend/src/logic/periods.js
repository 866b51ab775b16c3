// Account settings form: schedule period rows and the checks done before saving.

export const DEFAULT_RELOGIN_MIN = 15;
export const RELOGIN_MIN = 5;
export const RELOGIN_MAX = 120;

const HHMM = /^([01]\d|2[0-3]):([0-5]\d)$/;

export function isHHMM(text) {
  return typeof text === 'string' && HHMM.test(text);
}

function toMinutes(hhmm) {
  const [, h, m] = HHMM.exec(hhmm);
  return Number(h) * 60 + Number(m);
}

function fromMinutes(total) {
  const wrapped = ((total % 1440) + 1440) % 1440;
  const h = Math.floor(wrapped / 60);
  const m = wrapped % 60;
  return `${String(h).padStart(2, '0')}:${String(m).padStart(2, '0')}`;
}

/** Rows for the form; settings saved before periods existed become one row from their single start/stop. */
export function periodRowsFromSettings(settings) {
  const s = settings || {};
  if (Array.isArray(s.periods) && s.periods.length > 0) {
    return s.periods.map((p) => ({
      startAt: p.startAt || '',
      stopAt: p.stopAt || '',
      enabled: !!p.enabled,
    }));
  }
  return [{
    startAt: s.startAt || '08:00',
    stopAt: s.stopAt || '23:00',
    enabled: !!s.scheduleEnabled,
  }];
}

/** "+ 添加时间段": continue where the last row stops, for one hour, wrapping at midnight. */
export function nextPeriodRow(rows) {
  const last = rows.length > 0 ? rows[rows.length - 1] : null;
  const startAt = last && isHHMM(last.stopAt) ? last.stopAt : '08:00';
  return { startAt, stopAt: fromMinutes(toMinutes(startAt) + 60), enabled: true };
}

export function reloginFieldValue(settings) {
  const n = settings ? settings.reloginMin : undefined;
  return Number.isInteger(n) && n >= RELOGIN_MIN && n <= RELOGIN_MAX ? n : DEFAULT_RELOGIN_MIN;
}

function parseRelogin(text) {
  const t = String(text ?? '').trim();
  if (!/^\d+$/.test(t)) return null;
  const n = Number(t);
  return n >= RELOGIN_MIN && n <= RELOGIN_MAX ? n : null;
}

/**
 * Checks the form and builds the settings object to save.
 * Returns { error } with the first problem, or { settings }.
 */
export function buildAccountSettings(form) {
  const rows = form.rows || [];
  if (rows.length === 0) return { error: '至少保留一个时间段' };
  for (let i = 0; i < rows.length; i++) {
    const r = rows[i];
    if (!isHHMM(r.startAt) || !isHHMM(r.stopAt)) return { error: `第 ${i + 1} 个时间段没有填完整` };
    if (r.startAt === r.stopAt) return { error: `第 ${i + 1} 个时间段的启动时间与关闭时间不能相同` };
  }
  const interval = parseRelogin(form.reloginText);
  if (form.autoRelogin && interval === null) return { error: '重登录间隔请输入 5~120 之间的分钟数' };
  return {
    settings: {
      headless: !!form.headless,
      powerSaving: !!form.powerSaving,
      searchEngine: !!form.searchEngine,
      autoRelogin: !!form.autoRelogin,
      reloginMin: interval ?? DEFAULT_RELOGIN_MIN,
      periods: rows.map((r) => ({ startAt: r.startAt, stopAt: r.stopAt, enabled: !!r.enabled })),
    },
  };
}
