// Texts built from operation results and event payloads.

const DOT = ' · ';

export function sessionClosedText(payload) {
  const p = payload || {};
  return `${p.name || p.id || '账号'}：${p.reason || '登录状态异常'}，已关闭游戏实例`;
}

/** { text, error } for the result of "同步账号". */
export function syncResultText(result) {
  const r = result || {};
  if (!r.ok) return { text: '未登录，无法同步（请先登录账号）', error: true };
  const parts = [`拉取 ${r.pulled || 0}`, `合并 ${r.merged || 0}`, `推送 ${r.pushed || 0}`, `删除 ${r.deleted || 0}`];
  const failed = r.failed || 0;
  if (failed > 0) parts.push(`失败 ${failed}`);
  return { text: `已同步：${parts.join(DOT)}`, error: failed > 0 };
}

export function orphanResultText(count) {
  return count > 0 ? `已关闭 ${count} 个遗留的游戏窗口` : '没有发现遗留的游戏窗口';
}

/** { text, error } for the answer of a scene switch (the value of scenes.apply). */
export function sceneAppliedText(value) {
  const v = value || {};
  if (!v.ok) return { text: `切换失败：${v.why || '未知原因'}`, error: true };
  return {
    text: `已切到「${v.name ?? ''}」：开 ${v.on ?? 0}${DOT}关 ${v.off ?? 0}${DOT}设置改 ${v.opt ?? 0}`,
    error: false,
  };
}

/** Toast after a capture was saved: which of the three outcomes, with the account's name or uid. */
export function captureSavedText(result) {
  const r = result || {};
  const who = r.name || r.uid || '';
  if (r.updated && r.restarted) return `已更新授权信息，正在重启: ${who}`;
  if (r.updated) return `已更新授权信息: ${who}`;
  return `已添加账号: ${who}`;
}

/** A display name for the title of per-account dialogs. */
export function accountTitle(account) {
  const a = account || {};
  return a.name || a.uid || a.id || '';
}

/** Sizes in the update dialogs: B, KB or MB. */
export function formatBytes(n) {
  const v = Math.max(0, Number(n) || 0);
  if (v < 1024) return `${v} B`;
  if (v < 1024 * 1024) return `${(v / 1024).toFixed(1)} KB`;
  return `${(v / (1024 * 1024)).toFixed(1)} MB`;
}

const PHASES = { downloading: '正在下载更新包…', verifying: '正在校验安装包…', done: '下载完成' };

/** { phase, percent, sizes } describing a "vn:update-progress" payload. */
export function progressTexts(progress) {
  const p = progress || {};
  const total = Number(p.total) || 0;
  const done = Number(p.downloaded) || 0;
  return {
    phase: PHASES[p.phase] || PHASES.downloading,
    percent: total > 0 ? Math.min(100, Math.max(0, Number(p.percent) || 0)) : null,
    sizes: total > 0 ? `${formatBytes(done)} / ${formatBytes(total)}` : formatBytes(done),
  };
}
