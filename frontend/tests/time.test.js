import { test } from 'node:test';
import assert from 'node:assert/strict';
import { relativeTime, runningTime, formatLocalDate, MINUTE, HOUR, DAY, SECOND } from '../src/logic/time.js';

// Local dates depend on the zone; pin one that differs from UTC so a UTC slip shows.
process.env.TZ = 'Asia/Shanghai';

const now = Date.UTC(2024, 4, 20, 4, 0, 0); // 2024-05-20 12:00 in Shanghai

test('relative last-login time', () => {
  const cases = [
    [0, '—'],
    [now, '刚刚'],
    [now - 59 * SECOND, '刚刚'],
    [now + 5 * SECOND, '刚刚'],
    [now - MINUTE, '1 分钟前'],
    [now - 59 * MINUTE - 59 * SECOND, '59 分钟前'],
    [now - HOUR, '1 小时前'],
    [now - DAY + SECOND, '23 小时前'],
    [now - DAY, '2024-05-19'],
    // 2024-01-01 02:00 in Shanghai is still 2023-12-31 in UTC.
    [Date.UTC(2023, 11, 31, 18, 0, 0), '2024-01-01'],
  ];
  for (const [at, want] of cases) assert.equal(relativeTime(at, now), want, `lastLoginAt=${at}`);
});

test('running time', () => {
  const cases = [
    [0, ''],
    [now, '0 秒'],
    [now - 42 * SECOND, '42 秒'],
    [now - MINUTE, '1 分 0 秒'],
    [now - 59 * MINUTE - 7 * SECOND, '59 分 7 秒'],
    [now - HOUR - 5 * MINUTE - 30 * SECOND, '1 小时 5 分'],
    [now - 26 * HOUR, '26 小时 0 分'],
    [now + 3 * SECOND, '0 秒'],
  ];
  for (const [startedAt, want] of cases) assert.equal(runningTime(startedAt, now), want, `startedAt=${startedAt}`);
});

test('local date pads month and day', () => {
  assert.equal(formatLocalDate(Date.UTC(2025, 0, 4, 16, 30)), '2025-01-05');
});
