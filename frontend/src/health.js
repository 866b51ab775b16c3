// The cards' 24-hour strips: the program's health summary of every account, fetched at start,
// every minute while the window is shown, and shortly after the list or a session changes.

import { call, has } from './bridge.js';
import { state, notify, subscribe } from './state.js';
import { whileShown } from './visibility.js';

export const CARD_HEALTH_HOURS = 24;
const REFRESH_MS = 60 * 1000;
const SETTLE_MS = 1500;

let loading = false;
let pending = null;

export async function refreshHealth() {
  if (!has('HealthSummary') || loading) return;
  loading = true;
  try {
    const s = await call('HealthSummary', CARD_HEALTH_HOURS);
    state.health = { from: s.from, to: s.to, now: s.now, byId: new Map((s.accounts || []).map((a) => [a.id, a])) };
    notify('health');
  } catch (e) {
    // The strips keep their last picture; the next round tries again.
    console.warn('[vn] health:', e?.message ?? e);
  } finally {
    loading = false;
  }
}

/** A refresh a moment from now, once, however many changes ask for it meanwhile. */
export function refreshHealthSoon() {
  if (pending) return;
  pending = setTimeout(() => {
    pending = null;
    refreshHealth();
  }, SETTLE_MS);
}

export function startHealthRefresh() {
  if (!has('HealthSummary')) return;
  subscribe('list', refreshHealthSoon);
  refreshHealth();
  whileShown(REFRESH_MS, refreshHealth);
}
