// Credential validity of an account, from its credentialExpireAt (Unix ms, 0 = unknown).

import { DAY, formatLocalDate } from './time.js';

/** '' (unknown), 'danger' (under a day left or past), 'warn' (under three days) or 'ok'. */
export function validityClass(expireAt, now) {
  if (!expireAt) return '';
  const left = expireAt - now;
  if (left < DAY) return 'danger';
  if (left < 3 * DAY) return 'warn';
  return 'ok';
}

export function validityText(expireAt, now) {
  if (!expireAt) return '—';
  const date = formatLocalDate(expireAt);
  const left = expireAt - now;
  if (left <= 0) return `已过期（${date}）`;
  const days = Math.floor(left / DAY);
  if (days >= 1) return `${date}（剩 ${days} 天）`;
  return `${date}（剩不到 1 天）`;
}

/** The refusal shown instead of starting an account whose credential is about to lapse. */
export function startRefusedText(expireAt, now) {
  return `授权有效期 ${validityText(expireAt, now)}，已限制启动；请重新添加该账号更新授权`;
}

export function isStartBlocked(account, now) {
  return validityClass(account.credentialExpireAt || 0, now) === 'danger';
}
