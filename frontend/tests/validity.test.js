import { test } from 'node:test';
import assert from 'node:assert/strict';
import { validityClass, validityText, startRefusedText } from '../src/logic/validity.js';
import { DAY, HOUR } from '../src/logic/time.js';

process.env.TZ = 'Asia/Shanghai';

const now = Date.UTC(2024, 4, 20, 4, 0, 0); // 2024-05-20 12:00 local

test('credential validity class and text', () => {
  const cases = [
    // expireAt, class, text
    [0, '', '—'],
    [now - DAY, 'danger', '已过期（2024-05-19）'],
    [now, 'danger', '已过期（2024-05-20）'],
    [now + HOUR, 'danger', '2024-05-20（剩不到 1 天）'],
    [now + DAY - 1, 'danger', '2024-05-21（剩不到 1 天）'],
    [now + DAY, 'warn', '2024-05-21（剩 1 天）'],
    [now + 3 * DAY - 1, 'warn', '2024-05-23（剩 2 天）'],
    [now + 3 * DAY, 'ok', '2024-05-23（剩 3 天）'],
    [now + 29 * DAY + 20 * HOUR, 'ok', '2024-06-19（剩 29 天）'],
  ];
  for (const [expireAt, cls, text] of cases) {
    assert.equal(validityClass(expireAt, now), cls, `class of ${expireAt - now}`);
    assert.equal(validityText(expireAt, now), text, `text of ${expireAt - now}`);
  }
});

test('start refusal names the validity', () => {
  assert.equal(
    startRefusedText(now + 2 * HOUR, now),
    '授权有效期 2024-05-20（剩不到 1 天），已限制启动；请重新添加该账号更新授权',
  );
});
