import { test } from 'node:test';
import assert from 'node:assert/strict';
import { periodRowsFromSettings, nextPeriodRow, buildAccountSettings, reloginFieldValue } from '../src/logic/periods.js';

test('rows shown for stored settings', () => {
  const cases = [
    [undefined, [{ startAt: '08:00', stopAt: '23:00', enabled: false }]],
    [{ periods: [] }, [{ startAt: '08:00', stopAt: '23:00', enabled: false }]],
    [{ scheduleEnabled: true, startAt: '07:30', stopAt: '21:00' }, [{ startAt: '07:30', stopAt: '21:00', enabled: true }]],
    [{ startAt: '09:00' }, [{ startAt: '09:00', stopAt: '23:00', enabled: false }]],
    [
      { periods: [{ startAt: '22:00', stopAt: '02:00', enabled: true }, { startAt: '10:00', stopAt: '11:00' }] },
      [{ startAt: '22:00', stopAt: '02:00', enabled: true }, { startAt: '10:00', stopAt: '11:00', enabled: false }],
    ],
  ];
  for (const [settings, want] of cases) assert.deepEqual(periodRowsFromSettings(settings), want, JSON.stringify(settings));
});

test('"+ 添加时间段" continues after the last row', () => {
  const cases = [
    [[], { startAt: '08:00', stopAt: '09:00', enabled: true }],
    [[{ startAt: '08:00', stopAt: '12:30', enabled: false }], { startAt: '12:30', stopAt: '13:30', enabled: true }],
    [[{ startAt: '20:00', stopAt: '23:15', enabled: true }], { startAt: '23:15', stopAt: '00:15', enabled: true }],
    [[{ startAt: '20:00', stopAt: '', enabled: true }], { startAt: '08:00', stopAt: '09:00', enabled: true }],
  ];
  for (const [rows, want] of cases) assert.deepEqual(nextPeriodRow(rows), want, JSON.stringify(rows));
});

const row = (startAt, stopAt, enabled = true) => ({ startAt, stopAt, enabled });
const form = (over) => ({
  headless: false, powerSaving: false, searchEngine: true, autoRelogin: true, reloginText: '15',
  rows: [row('08:00', '23:00')], ...over,
});

test('save checks in order and reports the first problem', () => {
  const cases = [
    [{ rows: [] }, '至少保留一个时间段'],
    [{ rows: [row('08:00', '09:00'), row('', '10:00')] }, '第 2 个时间段没有填完整'],
    [{ rows: [row('08:00', '9:00')] }, '第 1 个时间段没有填完整'],
    [{ rows: [row('10:00', '10:00'), row('', '')] }, '第 1 个时间段的启动时间与关闭时间不能相同'],
    [{ rows: [row('10:00', '10:00')], reloginText: 'x' }, '第 1 个时间段的启动时间与关闭时间不能相同'],
    [{ reloginText: '4' }, '重登录间隔请输入 5~120 之间的分钟数'],
    [{ reloginText: '121' }, '重登录间隔请输入 5~120 之间的分钟数'],
    [{ reloginText: '7.5' }, '重登录间隔请输入 5~120 之间的分钟数'],
    [{ reloginText: '' }, '重登录间隔请输入 5~120 之间的分钟数'],
  ];
  for (const [over, want] of cases) {
    const got = buildAccountSettings(form(over));
    assert.equal(got.error, want, JSON.stringify(over));
    assert.equal(got.settings, undefined);
  }
});

test('saved settings carry the form and repair an unused interval', () => {
  const cases = [
    // autoRelogin, reloginText, sent reloginMin
    [true, ' 5 ', 5],
    [true, '120', 120],
    [false, '300', 15],
    [false, 'abc', 15],
    [false, '30', 30],
  ];
  for (const [autoRelogin, reloginText, want] of cases) {
    const got = buildAccountSettings(form({
      autoRelogin, reloginText, headless: true, searchEngine: false,
      rows: [row('22:00', '02:00', true), row('12:00', '13:00', false)],
    }));
    assert.deepEqual(got.settings, {
      headless: true, powerSaving: false, searchEngine: false, autoRelogin, reloginMin: want,
      periods: [{ startAt: '22:00', stopAt: '02:00', enabled: true }, { startAt: '12:00', stopAt: '13:00', enabled: false }],
    }, `${autoRelogin} ${reloginText}`);
    assert.deepEqual(Object.keys(got.settings), ['headless', 'powerSaving', 'searchEngine', 'autoRelogin', 'reloginMin', 'periods']);
  }
});

test('interval field starts from the stored value when it is valid', () => {
  for (const [settings, want] of [[undefined, 15], [{ reloginMin: 0 }, 15], [{ reloginMin: 200 }, 15], [{ reloginMin: 45 }, 45]]) {
    assert.equal(reloginFieldValue(settings), want, JSON.stringify(settings));
  }
});
