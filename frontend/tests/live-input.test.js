import { test } from 'node:test';
import assert from 'node:assert/strict';
import { buttonOf, fractionsIn, keyInput, modifiersOf, mouseInput, moveThrottle, wheelDeltas } from '../src/logic/live-input.js';

const box = { left: 100, top: 50, width: 400, height: 200 };

test('modifiers use the DevTools bit mask', () => {
  const cases = [
    [{}, 0], [{ altKey: true }, 1], [{ ctrlKey: true }, 2], [{ metaKey: true }, 4], [{ shiftKey: true }, 8],
    [{ ctrlKey: true, shiftKey: true }, 10], [{ altKey: true, ctrlKey: true, metaKey: true, shiftKey: true }, 15],
  ];
  for (const [e, mask] of cases) assert.equal(modifiersOf(e), mask, JSON.stringify(e));
});

test('positions are fractions of the shown frame, held inside it', () => {
  const cases = [
    [{ clientX: 100, clientY: 50 }, { x: 0, y: 0 }],
    [{ clientX: 300, clientY: 100 }, { x: 0.5, y: 0.25 }],
    [{ clientX: 500, clientY: 250 }, { x: 1, y: 1 }],
    [{ clientX: 40, clientY: 400 }, { x: 0, y: 1 }], // a release dragged outside
  ];
  for (const [e, want] of cases) assert.deepEqual(fractionsIn(e, box), want, JSON.stringify(e));
  assert.deepEqual(fractionsIn({ clientX: 5, clientY: 5 }, { left: 0, top: 0, width: 0, height: 0 }), { x: 1, y: 1 });
});

test('buttons: a press names its button, a move the first one held', () => {
  const cases = [
    ['mousePressed', { button: 0 }, 'left'], ['mousePressed', { button: 1 }, 'middle'], ['mouseReleased', { button: 2 }, 'right'],
    ['mousePressed', { button: 3 }, 'none'], ['mouseMoved', { buttons: 0 }, 'none'], ['mouseMoved', { buttons: 1 }, 'left'],
    ['mouseMoved', { buttons: 2 }, 'right'], ['mouseMoved', { buttons: 4 }, 'middle'], ['mouseMoved', { buttons: 3 }, 'left'],
  ];
  for (const [type, e, want] of cases) assert.equal(buttonOf(type, e), want, `${type} ${JSON.stringify(e)}`);
});

test('a press carries its click count; a wheel its distance in pixels', () => {
  assert.deepEqual(mouseInput('mousePressed', { clientX: 300, clientY: 150, button: 0, detail: 2, shiftKey: true }, box), {
    kind: 'mouse', type: 'mousePressed', x: 0.5, y: 0.5, button: 'left', clickCount: 2, deltaX: 0, deltaY: 0, modifiers: 8,
  });
  assert.deepEqual(mouseInput('mouseWheel', { clientX: 100, clientY: 50, deltaY: 3, deltaMode: 1 }, box), {
    kind: 'mouse', type: 'mouseWheel', x: 0, y: 0, button: 'none', clickCount: 0, deltaX: 0, deltaY: 120, modifiers: 0,
  });
  assert.deepEqual(wheelDeltas({ deltaX: -1, deltaY: 1, deltaMode: 2 }), { deltaX: -400, deltaY: 400 });
  assert.deepEqual(wheelDeltas({ deltaX: 5.5, deltaY: -7, deltaMode: 0 }), { deltaX: 5.5, deltaY: -7 });
});

test('keys: a key down that types carries its text; others and key ups do not', () => {
  const cases = [
    [['keyDown', { key: 'a', code: 'KeyA', keyCode: 65 }], { key: 'a', code: 'KeyA', text: 'a', windowsVirtualKeyCode: 65, modifiers: 0 }],
    [['keyUp', { key: 'a', code: 'KeyA', keyCode: 65 }], { key: 'a', code: 'KeyA', text: '', windowsVirtualKeyCode: 65, modifiers: 0 }],
    [['keyDown', { key: 'A', code: 'KeyA', keyCode: 65, shiftKey: true }], { key: 'A', code: 'KeyA', text: 'A', windowsVirtualKeyCode: 65, modifiers: 8 }],
    [['keyDown', { key: 'c', code: 'KeyC', keyCode: 67, ctrlKey: true }], { key: 'c', code: 'KeyC', text: '', windowsVirtualKeyCode: 67, modifiers: 2 }],
    [['keyDown', { key: 'Enter', code: 'Enter', keyCode: 13 }], { key: 'Enter', code: 'Enter', text: '\r', windowsVirtualKeyCode: 13, modifiers: 0 }],
    [['keyDown', { key: 'ArrowLeft', code: 'ArrowLeft', keyCode: 37 }], { key: 'ArrowLeft', code: 'ArrowLeft', text: '', windowsVirtualKeyCode: 37, modifiers: 0 }],
    [['keyDown', { key: '😀', code: '', keyCode: 0 }], { key: '😀', code: '', text: '😀', windowsVirtualKeyCode: 0, modifiers: 0 }],
  ];
  for (const [[type, e], want] of cases) assert.deepEqual(keyInput(type, e), { kind: 'key', type, ...want }, `${type} ${e.key}`);
});

// A clock the test moves by hand.
function manualClock() {
  let t = 0;
  let timers = [];
  return {
    now: () => t,
    setTimeout(fn, ms) { const id = Symbol('t'); timers.push({ id, at: t + ms, fn }); return id; },
    clearTimeout(id) { timers = timers.filter((x) => x.id !== id); },
    advance(ms) {
      t += ms;
      for (const x of timers.filter((x) => x.at <= t)) {
        timers = timers.filter((y) => y !== x);
        x.fn();
      }
    },
  };
}

test('moves are sent at most every interval, the latest one; other input flushes a waiting move first', () => {
  const clock = manualClock();
  const sent = [];
  const t = moveThrottle((m) => sent.push(m), 50, clock);
  t.move('m1');
  t.move('m2');
  clock.advance(20);
  t.move('m3');
  assert.deepEqual(sent, ['m1']);
  clock.advance(30);
  assert.deepEqual(sent, ['m1', 'm3']);
  t.move('m4');
  t.other('press');
  assert.deepEqual(sent, ['m1', 'm3', 'm4', 'press']);
  clock.advance(100);
  assert.deepEqual(sent, ['m1', 'm3', 'm4', 'press']);
  t.move('m5');
  t.move('m6');
  t.cancel(); // the view closed: a waiting move is dropped
  clock.advance(100);
  assert.deepEqual(sent, ['m1', 'm3', 'm4', 'press', 'm5']);
});
