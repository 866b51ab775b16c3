// Whether the user can see the window at all. The page is hidden when its document is (a
// tab-like hide) or when the shell says the main window is hidden, minimised or in the tray;
// while hidden the page polls nothing and changes nothing, so the window is never repainted.
// What was skipped is caught up once when the window is shown again.

import { call, has, on } from './bridge.js';

let shellShown = true;
let lastShown = null;
const listeners = new Set();

const documentHidden = () => typeof document !== 'undefined' && document.hidden === true;

export function isWindowShown() {
  return shellShown && !documentHidden();
}

function changed() {
  const shown = isWindowShown();
  if (shown === lastShown) return;
  lastShown = shown;
  // Animations that run while nobody looks still cost a repaint every frame. (On the body: the
  // root's classes are the theme, which the strips watch.)
  document.body?.classList.toggle('is-window-hidden', !shown);
  for (const fn of listeners) {
    try {
      fn(shown);
    } catch (e) {
      console.error('[vn] visibility:', e);
    }
  }
}

/** fn(shown) on every change between shown and hidden; returns the unsubscribe function. */
export function onWindowShownChange(fn) {
  listeners.add(fn);
  return () => listeners.delete(fn);
}

/** Learns the first state from the shell and follows both sources from then on. */
export async function watchWindowVisibility() {
  document.addEventListener('visibilitychange', changed);
  on('windowVisibility', (payload) => {
    if (payload && typeof payload.shown === 'boolean') shellShown = payload.shown;
    changed();
  });
  if (has('IsWindowShown')) {
    try {
      const shown = await call('IsWindowShown');
      if (typeof shown === 'boolean') shellShown = shown;
    } catch {
      // a shell that cannot tell is taken to show the window
    }
  }
  changed();
}

/**
 * Runs fn every `ms` while the window is shown; a hidden window stops the timer, and showing it
 * runs fn once at once when a round was due meanwhile. Returns the stop function.
 */
export function whileShown(ms, fn) {
  let timer = null;
  let lastRun = Date.now();
  const run = () => {
    lastRun = Date.now();
    fn();
  };
  const arm = (shown) => {
    if (!shown) {
      clearInterval(timer);
      timer = null;
      return;
    }
    if (timer) return;
    if (Date.now() - lastRun >= ms) run();
    timer = setInterval(run, ms);
  };
  const unsubscribe = onWindowShownChange(arm);
  arm(isWindowShown());
  return () => {
    unsubscribe();
    clearInterval(timer);
    timer = null;
  };
}
