import { test } from 'node:test';
import assert from 'node:assert/strict';
import { moveId } from '../src/logic/reorder.js';

test('dropping a card on the left or right half of another', () => {
  const ids = ['a', 'b', 'c', 'd'];
  const cases = [
    ['a', 'c', false, ['b', 'a', 'c', 'd']],
    ['a', 'c', true, ['b', 'c', 'a', 'd']],
    ['d', 'a', false, ['d', 'a', 'b', 'c']],
    ['b', 'd', true, ['a', 'c', 'd', 'b']],
    ['a', 'a', true, null], // on itself
    ['a', 'b', false, null], // lands where it was
    ['c', 'b', true, null],
    ['a', '+', false, null], // the add card is no account
    ['x', 'a', false, null],
  ];
  for (const [moved, target, after, want] of cases) {
    assert.deepEqual(moveId(ids, moved, target, after), want, `${moved} -> ${after ? 'after' : 'before'} ${target}`);
  }
});
