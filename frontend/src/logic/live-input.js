// What the live view sends for the user's mouse, keys and input-method text (LiveViewInput):
// positions as fractions of the shown frame, buttons and modifiers as DevTools names them.
// No DOM beyond reading the fields of the events it is given.

const BUTTONS = ['left', 'middle', 'right'];
export const MOVE_INTERVAL_MS = 50;
const LINE_PX = 40;
const PAGE_PX = 400;

/** DevTools' modifier bit mask: Alt=1, Ctrl=2, Meta=4, Shift=8. */
export function modifiersOf(e) {
  return (e.altKey ? 1 : 0) | (e.ctrlKey ? 2 : 0) | (e.metaKey ? 4 : 0) | (e.shiftKey ? 8 : 0);
}

const clamp01 = (v) => (Number.isFinite(v) ? Math.min(1, Math.max(0, v)) : 0);

/** The point of a pointer event within a box ({left, top, width, height}), as fractions. */
export function fractionsIn(e, box) {
  return {
    x: clamp01((e.clientX - box.left) / (box.width || 1)),
    y: clamp01((e.clientY - box.top) / (box.height || 1)),
  };
}

/** The button a press or release is about; for a move, the first button held, else "none". */
export function buttonOf(type, e) {
  if (type === 'mousePressed' || type === 'mouseReleased') return BUTTONS[e.button] || 'none';
  if (e.buttons & 1) return 'left';
  if (e.buttons & 4) return 'middle';
  if (e.buttons & 2) return 'right';
  return 'none';
}

/** Wheel distances in pixels, whatever unit the event counts in. */
export function wheelDeltas(e) {
  const unit = e.deltaMode === 1 ? LINE_PX : e.deltaMode === 2 ? PAGE_PX : 1;
  return { deltaX: (e.deltaX || 0) * unit, deltaY: (e.deltaY || 0) * unit };
}

/** type: mousePressed | mouseReleased | mouseMoved | mouseWheel; box: the frame's box on screen. */
export function mouseInput(type, e, box) {
  const { x, y } = fractionsIn(e, box);
  const wheel = type === 'mouseWheel' ? wheelDeltas(e) : { deltaX: 0, deltaY: 0 };
  const pressOrRelease = type === 'mousePressed' || type === 'mouseReleased';
  return {
    kind: 'mouse', type, x, y,
    button: type === 'mouseWheel' ? 'none' : buttonOf(type, e),
    clickCount: pressOrRelease ? Math.max(1, e.detail || 1) : 0,
    ...wheel,
    modifiers: modifiersOf(e),
  };
}

// Keys that type something have a one-character key; Enter types a carriage return.
function typedText(e) {
  if (e.key === 'Enter') return '\r';
  return [...(e.key || '')].length === 1 && !e.ctrlKey && !e.metaKey ? e.key : '';
}

/** type: keyDown | keyUp. A key down that types carries its text, so the page gets the character too. */
export function keyInput(type, e) {
  return {
    kind: 'key', type, key: e.key || '', code: e.code || '',
    text: type === 'keyDown' ? typedText(e) : '',
    windowsVirtualKeyCode: Number.isInteger(e.keyCode) ? e.keyCode : 0,
    modifiers: modifiersOf(e),
  };
}

/** Whether a key event belongs to an input method's composition (its text comes at the end). */
export function isComposing(e) {
  return !!e.isComposing || e.keyCode === 229;
}

/**
 * Moves are sent at most every `interval` ms: the first at once, then the latest of each
 * interval at its end. Anything else sent first flushes a waiting move, so order holds.
 * clock: { now(), setTimeout, clearTimeout } (the window's by default).
 */
export function moveThrottle(send, interval = MOVE_INTERVAL_MS, clock = globalThis) {
  let lastSent = -Infinity;
  let waiting = null;
  let timer = null;
  const now = () => (clock.now ? clock.now() : Date.now());
  const flush = () => {
    if (timer !== null) clock.clearTimeout(timer);
    timer = null;
    if (waiting) {
      const m = waiting;
      waiting = null;
      lastSent = now();
      send(m);
    }
  };
  return {
    move(input) {
      waiting = input;
      const due = lastSent + interval - now();
      if (due <= 0) flush();
      else if (timer === null) timer = clock.setTimeout(flush, due);
    },
    other(input) {
      flush();
      send(input);
    },
    cancel() {
      if (timer !== null) clock.clearTimeout(timer);
      timer = null;
      waiting = null;
    },
  };
}
