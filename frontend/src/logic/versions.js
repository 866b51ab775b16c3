// Program versions and the choice of embedded release notes.

/** [major, minor, ...] or null; one leading "v"/"V" and any "-pre"/"+build" suffix are ignored. */
export function parseVersion(text) {
  let t = String(text ?? '').trim();
  if (t.startsWith('v')) t = t.slice(1);
  if (t.startsWith('V')) t = t.slice(1);
  if (t === '') return null;
  const cut = t.search(/[-+]/);
  if (cut >= 0) t = t.slice(0, cut);
  const parts = t.split('.');
  if (!parts.every((p) => /^\d+$/.test(p))) return null;
  return parts.map(Number);
}

/** 1, 0 or -1; an unparsable side compares equal, so it never triggers anything. */
export function compareVersions(a, b) {
  const x = parseVersion(a);
  const y = parseVersion(b);
  if (!x || !y) return 0;
  for (let i = 0; i < Math.max(x.length, y.length); i++) {
    const d = (x[i] ?? 0) - (y[i] ?? 0);
    if (d !== 0) return d > 0 ? 1 : -1;
  }
  return 0;
}

const newestFirst = (a, b) => compareVersions(b.version, a.version);

/** Whether the "更新内容" dialog is due for the running version. */
export function releaseNotesDue(current, seen) {
  if (!current) return false;
  return !seen || compareVersions(current, seen) > 0;
}

/**
 * The entries to show after an upgrade from `seen` to `current`: those newer than `seen`
 * and not newer than `current`, newest first, at most `limit`. Without a seen version only
 * the current version's own entry is shown.
 */
export function releaseNotesBetween(entries, current, seen, limit = 5) {
  const picked = seen
    ? entries.filter((e) => compareVersions(e.version, seen) > 0 && compareVersions(e.version, current) <= 0)
    : entries.filter((e) => compareVersions(e.version, current) === 0);
  return picked.slice().sort(newestFirst).slice(0, limit);
}

export function newestReleaseNotes(entries, limit = 5) {
  return entries.slice().sort(newestFirst).slice(0, limit);
}
