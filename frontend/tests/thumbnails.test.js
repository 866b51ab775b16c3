import { test } from 'node:test';
import assert from 'node:assert/strict';
import { thumbnailAgeText, thumbnailEntry, thumbnailIds, thumbnailWidth } from '../src/logic/thumbnails.js';
import { SECOND, MINUTE, HOUR } from '../src/logic/time.js';

const now = 1_700_000_000_000;

test('the width asked for is the widest picture, in whole pixels within 40..800', () => {
  const cases = [[[260.4, 180], 260], [[], 40], [[12], 40], [[1200], 800], [[NaN, 301.6], 302], [[0, 0], 40]];
  for (const [widths, want] of cases) assert.equal(thumbnailWidth(widths), want, JSON.stringify(widths));
});

test('pictures are asked for online accounts on screen only, in list order', () => {
  const list = [
    { id: 'a', state: 'online' }, { id: 'b', state: 'stopped' }, { id: 'c', state: 'online' },
    { id: 'd', state: 'starting' }, { id: 'e', state: 'online' },
  ];
  assert.deepEqual(thumbnailIds(list, new Set(['e', 'a', 'b', 'd'])), ['a', 'e']);
  assert.deepEqual(thumbnailIds(list, new Set()), []);
});

test('reply entries: pictures only; a missing fresh flag counts as fresh', () => {
  const image = 'data:image/jpeg;base64,AAAA';
  const cases = [
    [{ image, takenAt: now, fresh: true }, { image, takenAt: now, fresh: true }],
    [{ image, takenAt: now, fresh: false }, { image, takenAt: now, fresh: false }],
    [{ image, takenAt: 'x' }, { image, takenAt: 0, fresh: true }],
    [{ image: 'javascript:alert(1)', takenAt: now }, null],
    [{ image: 5 }, null], [null, null], ['data:image/jpeg;base64,AAAA', null],
  ];
  for (const [entry, want] of cases) assert.deepEqual(thumbnailEntry(entry), want, JSON.stringify(entry));
});

test('a picture that could not be renewed shows its age', () => {
  const stale = (age) => ({ image: 'x', takenAt: now - age, fresh: false });
  const cases = [
    [{ image: 'x', takenAt: now - 30 * SECOND, fresh: true }, ''],
    [stale(0), '1 秒前'], [stale(12 * SECOND), '12 秒前'], [stale(59 * SECOND), '59 秒前'], [stale(MINUTE), '1 分钟前'],
    [stale(59 * MINUTE), '59 分钟前'], [stale(3 * HOUR + MINUTE), '3 小时前'], [stale(-5 * SECOND), '1 秒前'],
    [{ image: 'x', takenAt: 0, fresh: false }, '画面未更新'], [null, ''],
  ];
  for (const [entry, want] of cases) assert.equal(thumbnailAgeText(entry, now), want, JSON.stringify(entry));
});
