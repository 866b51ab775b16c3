// The program's start-up notices (GetEnv's `notices`: [{kind, message}]) that the page shows
// as warnings until the user closes them.

/** What identifies a notice the user closed: a changed message (more accounts) shows again. */
export function noticeKey(notice) {
  return `${notice.kind}\n${notice.message}`;
}

/** The notices of the environment to show, in order, without repeats or ones the user closed. */
export function openNotices(env, closed) {
  const list = Array.isArray(env?.notices) ? env.notices : [];
  const seen = new Set();
  const out = [];
  for (const n of list) {
    if (!n || typeof n.message !== 'string' || !n.message) continue;
    const notice = { kind: typeof n.kind === 'string' ? n.kind : '', message: n.message };
    const key = noticeKey(notice);
    if (seen.has(key) || closed.has(key)) continue;
    seen.add(key);
    out.push(notice);
  }
  return out;
}

// Notices the program must learn the user has seen: closing one calls its operation.
const ACKNOWLEDGED_BY = { 'accsync-unreadable': 'AcknowledgeSyncNotice', 'cloudseen-unreadable': 'AcknowledgeSyncNotice' };

/** The operation that tells the program a notice of this kind was seen (called with the kind), or ''. */
export function acknowledgeOperation(kind) {
  return Object.hasOwn(ACKNOWLEDGED_BY, kind) ? ACKNOWLEDGED_BY[kind] : '';
}

// Notices that offer an action besides closing: its button's text and the operation it calls
// (with no arguments); the program then lists the notice no more.
const ACTIONS = { 'resume-running': { label: '取消恢复', operation: 'CancelResume' } };

/** The action a notice of this kind offers ({label, operation}), or null. */
export function noticeAction(kind) {
  return Object.hasOwn(ACTIONS, kind) ? ACTIONS[kind] : null;
}
