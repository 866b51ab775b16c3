// The page's only way to the program: window.vnApp.<Operation>(...args) and
// window.vnEvents.on(name, handler), both installed by the desktop shell.
//
// Not every operation is bound in every build, and a control that calls a missing
// operation would do nothing; so the page asks once which operations exist and hides
// what it cannot serve. The shell may answer through vnApp.ListOperations() (a list of
// names); a shell that cannot tell is taken to offer everything.

let known = null; // Set of bound operation names; null = unknown, assume all

const shell = () => (typeof window !== 'undefined' ? window : globalThis);

function asError(reason) {
  if (reason instanceof Error) return reason;
  if (reason && typeof reason.message === 'string') return new Error(reason.message);
  return new Error(String(reason));
}

/** Resolves once the shell has installed vnApp (it may arrive after the page's scripts run). */
export function whenBridgeReady(timeoutMs = 15000) {
  const w = shell();
  if (w.vnApp) return Promise.resolve(true);
  return new Promise((resolve) => {
    const deadline = Date.now() + timeoutMs;
    const poll = () => {
      if (w.vnApp) resolve(true);
      else if (Date.now() >= deadline) resolve(false);
      else setTimeout(poll, 25);
    };
    poll();
  });
}

function namesFrom(value) {
  return Array.isArray(value) && value.every((n) => typeof n === 'string') ? new Set(value) : null;
}

/** Learns which operations the shell binds; call once before drawing anything. */
export async function discoverOperations() {
  known = null;
  const app = shell().vnApp;
  if (!app) {
    known = new Set();
    return;
  }
  if (typeof app.ListOperations !== 'function') return;
  try {
    known = namesFrom(await app.ListOperations());
  } catch {
    known = null;
  }
}

/** Whether the operation is bound (so a control calling it may be shown). */
export function has(name) {
  return known === null ? true : known.has(name);
}

/** Every name is bound. */
export function hasAll(...names) {
  return names.every(has);
}

/** Calls an operation; the promise rejects with an Error whose message is the program's error text. */
export function call(name, ...args) {
  const app = shell().vnApp;
  if (!app || !has(name) || typeof app[name] !== 'function') {
    return Promise.reject(new Error(`功能不可用: ${name}`));
  }
  try {
    return Promise.resolve(app[name](...args)).catch((e) => {
      throw asError(e);
    });
  } catch (e) {
    return Promise.reject(asError(e));
  }
}

/** Subscribes to a shell event; a throwing handler cannot break the shell's delivery. */
export function on(event, handler) {
  const events = shell().vnEvents;
  if (!events || typeof events.on !== 'function') return;
  events.on(event, (payload) => {
    try {
      handler(payload);
    } catch (e) {
      console.error(`[vn] ${event}:`, e);
    }
  });
}
