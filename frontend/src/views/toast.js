// Short notices at the bottom of the window; each disappears after about 2.5 seconds.

import { h } from '../dom.js';

const LIFETIME_MS = 2500;
let host = null;

function container() {
  if (!host) {
    host = h('div', { class: 'toasts', role: 'status', 'aria-live': 'polite' });
    document.body.append(host);
  }
  return host;
}

/** kind: 'info' | 'ok' | 'error' */
export function toast(text, kind = 'info') {
  const el = h('div', { class: `toast toast-${kind}`, text });
  container().append(el);
  requestAnimationFrame(() => el.classList.add('shown'));
  setTimeout(() => {
    el.classList.remove('shown');
    el.addEventListener('transitionend', () => el.remove(), { once: true });
    setTimeout(() => el.remove(), 400); // in case no transition runs (reduced motion)
  }, LIFETIME_MS);
}

export const toastError = (text) => toast(text, 'error');
export const toastOk = (text) => toast(text, 'ok');

const LEVELS = new Set(['info', 'ok', 'error']);

/** A "vn:toast" event of the shell: { text, level, ... }; one without text shows nothing. */
export function toastFromEvent(payload) {
  const text = typeof payload?.text === 'string' ? payload.text.trim() : '';
  if (!text) return;
  toast(text, LEVELS.has(payload.level) ? payload.level : 'info');
}
