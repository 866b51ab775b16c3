// Page state shared by the views, with a minimal change notification.

import { listFingerprint } from './logic/fingerprint.js';

const SELECTION_KEY = 'vn-desktop.selected-accounts.v1';
const SEEN_VERSION_KEY = 'vn-desktop.seen-desktop-version.v1';

export const state = {
  list: [],
  fingerprint: '',
  loaded: false,
  selected: new Set(),
  env: null,
  signIn: null,
  refreshError: '',
  draggingId: null,
  health: null, // { from, to, now, byId: Map of summary rows } of the last 24 hours
  update: {
    info: null, // last successful CheckUpdate result
    checkedAt: 0,
    error: '',
    checking: false,
    downloading: false,
    progress: null,
    path: '',
    pathVersion: '',
    dismissed: '', // the version whose automatic prompt the user put off
  },
};

const listeners = new Map();

/** topic: 'list' | 'selection' | 'env' | 'signin' | 'update' | 'health'; returns the unsubscribe function. */
export function subscribe(topic, fn) {
  if (!listeners.has(topic)) listeners.set(topic, new Set());
  listeners.get(topic).add(fn);
  return () => listeners.get(topic).delete(fn);
}

export function notify(topic) {
  for (const fn of listeners.get(topic) || []) {
    try {
      fn();
    } catch (e) {
      console.error(`[vn] ${topic} view:`, e);
    }
  }
}

function storage() {
  try {
    return window.localStorage;
  } catch {
    return null;
  }
}

export function restoreSelection() {
  try {
    const ids = JSON.parse(storage()?.getItem(SELECTION_KEY) || '[]');
    state.selected = new Set(Array.isArray(ids) ? ids.filter((x) => typeof x === 'string') : []);
  } catch {
    state.selected = new Set();
  }
}

function saveSelection() {
  try {
    storage()?.setItem(SELECTION_KEY, JSON.stringify([...state.selected]));
  } catch {
    // storage full or disabled: the selection just isn't remembered
  }
}

export function setSelected(id, on) {
  if (on) state.selected.add(id);
  else state.selected.delete(id);
  saveSelection();
  notify('selection');
}

export function clearSelection() {
  state.selected.clear();
  saveSelection();
  notify('selection');
}

/** Forgets selected ids that are no longer in the list. */
export function pruneSelection() {
  const ids = new Set(state.list.map((a) => a.id));
  let changed = false;
  for (const id of state.selected) {
    if (!ids.has(id)) {
      state.selected.delete(id);
      changed = true;
    }
  }
  if (changed) saveSelection();
}

/** Stores a list and reports whether its fingerprint changed. */
export function storeList(list) {
  const fp = listFingerprint(list);
  const changed = fp !== state.fingerprint || !state.loaded;
  if (changed) {
    state.list = list;
    state.fingerprint = fp;
  }
  state.loaded = true;
  return changed;
}

/** Applies a local change to one account (e.g. "starting" right after the click). */
export function patchAccount(id, patch) {
  const list = state.list.map((a) => (a.id === id ? { ...a, ...patch } : a));
  state.list = list;
  state.fingerprint = listFingerprint(list);
  notify('list');
}

export function seenVersion() {
  return storage()?.getItem(SEEN_VERSION_KEY) || '';
}

export function markVersionSeen(version) {
  try {
    storage()?.setItem(SEEN_VERSION_KEY, version);
  } catch {
    // not remembered; the notes show again next start
  }
}
