// Time texts shown on the cards. Every function takes "now" so that callers
// (and tests) decide the clock.

export const SECOND = 1000;
export const MINUTE = 60 * SECOND;
export const HOUR = 60 * MINUTE;
export const DAY = 24 * HOUR;

const pad = (n, width = 2) => String(n).padStart(width, '0');

/** Local calendar date of a Unix-millisecond instant as YYYY-MM-DD. */
export function formatLocalDate(ms) {
  const d = new Date(ms);
  return `${pad(d.getFullYear(), 4)}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}`;
}

/** Local date and time (YYYY-MM-DD HH:MM), used for check times in the version dialog. */
export function formatLocalDateTime(ms) {
  const d = new Date(ms);
  return `${formatLocalDate(ms)} ${pad(d.getHours())}:${pad(d.getMinutes())}`;
}

/** "刚刚" / "N 分钟前" / "N 小时前" / the local date; "—" for an unknown time. */
export function relativeTime(ms, now) {
  if (!ms || ms <= 0) return '—';
  const age = now - ms;
  // A time slightly in the future (clock drift between machines) still reads as "just now".
  if (age < MINUTE) return '刚刚';
  if (age < HOUR) return `${Math.floor(age / MINUTE)} 分钟前`;
  if (age < DAY) return `${Math.floor(age / HOUR)} 小时前`;
  return formatLocalDate(ms);
}

/** How long an instance has been online: hours and minutes, else minutes and seconds, else seconds. */
export function runningTime(startedAt, now) {
  if (!startedAt || startedAt <= 0) return '';
  const total = Math.max(0, Math.floor((now - startedAt) / SECOND));
  const hours = Math.floor(total / 3600);
  const minutes = Math.floor((total % 3600) / 60);
  const seconds = total % 60;
  if (hours > 0) return `${hours} 小时 ${minutes} 分`;
  if (minutes > 0) return `${minutes} 分 ${seconds} 秒`;
  return `${seconds} 秒`;
}
