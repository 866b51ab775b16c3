// Version information, "发现新版本", "下载更新", "安装更新" and the release notes after an upgrade.

import { h, setText } from '../dom.js';
import { has } from '../bridge.js';
import { state, subscribe, seenVersion, markVersionSeen } from '../state.js';
import { formatBytes, progressTexts } from '../logic/messages.js';
import { formatLocalDateTime } from '../logic/time.js';
import { newestReleaseNotes, releaseNotesBetween, releaseNotesDue } from '../logic/versions.js';
import { RELEASE_NOTES } from '../release-notes.js';
import {
  setUpdateDialogs, updateAction, checkForUpdate, dismissUpdate, downloadUpdate, installUpdate,
} from '../updater.js';
import { openDialog, isDialogOpen, currentDialog } from './dialog.js';

/** A progress bar with its texts; repaints itself on every progress event while its dialog is open. */
function progressWidget(dlg) {
  const bar = h('div', { class: 'progress-fill' });
  const track = h('div', { class: 'progress', role: 'progressbar', 'aria-valuemin': '0', 'aria-valuemax': '100' }, bar);
  const phase = h('span', { class: 'progress-phase' });
  const sizes = h('span', { class: 'progress-sizes muted' });
  const el = h('div', { class: 'progress-box' }, h('div', { class: 'progress-text' }, phase, sizes), track);
  const paint = () => {
    const t = progressTexts(state.update.progress);
    setText(phase, t.percent === null ? t.phase : `${t.phase} ${t.percent}%`);
    setText(sizes, t.sizes);
    track.classList.toggle('is-indeterminate', t.percent === null);
    bar.style.width = `${t.percent ?? 100}%`;
    if (t.percent !== null) track.setAttribute('aria-valuenow', String(t.percent));
  };
  paint();
  const stop = subscribe('update-progress', () => {
    if (dlg.isOpen()) paint();
    else stop();
  });
  return { el, paint };
}

/** Keeps a dialog's content in step with the update state until it closes. */
function follow(dlg, paint) {
  const stop = subscribe('update', () => {
    if (dlg.isOpen()) paint();
    else stop();
  });
  paint();
}

function notesList(entries) {
  if (entries.length === 0) return h('p', { class: 'muted small', text: '暂无更新说明。' });
  return h('div', { class: 'notes' }, entries.map((e) => h('section', { class: 'note' },
    h('div', { class: 'note-head' }, h('b', { text: `v${e.version.replace(/^v/i, '')}` }), e.date ? h('span', { class: 'muted small', text: e.date }) : null),
    h('ul', {}, e.notes.map((n) => h('li', { text: n }))))));
}

function checkState(u) {
  if (u.checking) return '正在检查…';
  if (u.error) return `检查失败: ${u.error}`;
  if (!u.info) return has('CheckUpdate') ? '尚未检查' : '—';
  if (u.info.hasUpdate) return '发现新版本';
  return u.info.localNewer ? '本地版本高于服务器' : '已是最新版本';
}

export function openVersionInfo() {
  const dlg = openDialog({ title: '版本信息', kind: 'version', wide: true, cancel: false });
  const progress = progressWidget(dlg);
  follow(dlg, () => {
    const env = state.env || {};
    const u = state.update;
    const info = u.info || {};
    const rows = [
      ['当前版本', env.version ? `v${env.version}` : '—'],
      ['注入包版本', env.injectVersion || '—'],
      ['服务器最新版本', info.latestVersion ? `v${String(info.latestVersion).replace(/^v/i, '')}` : '—'],
      ['发布时间', info.updatedAt || '—'],
      ['上次检查', u.checkedAt ? formatLocalDateTime(u.checkedAt) : '—'],
      ['检查状态', checkState(u)],
    ];
    if (env.dataDir) rows.push(['数据目录', env.dataDir]);
    progress.paint();
    dlg.setBody(
      h('dl', { class: 'kv' }, rows.flatMap(([k, v]) => [h('dt', { text: k }), h('dd', { text: v })])),
      u.downloading ? progress.el : null,
      h('div', { class: 'section-title', text: '更新说明' }),
      notesList(newestReleaseNotes(RELEASE_NOTES)));
    const action = updateAction();
    dlg.setButtons([
      has('CheckUpdate') ? {
        text: u.checking ? '检查中…' : '手动检查更新',
        disabled: u.checking,
        action: () => { checkForUpdate({ silent: false }); return false; },
      } : null,
      action === 'download' ? { text: '下载更新', kind: 'primary', action: () => { downloadUpdate(); return false; } } : null,
      action === 'install' ? { text: '安装更新包', kind: 'primary', action: () => { showInstall(); return false; } } : null,
      { text: '关闭', action: () => true },
    ]);
  });
}

function showFound() {
  const info = state.update.info || {};
  const res = info.resource || {};
  openDialog({
    title: '发现新版本',
    kind: 'update-found',
    cancel: false,
    body: [
      h('p', { class: 'version-jump' },
        h('span', { text: `v${info.currentVersion || state.env?.version || ''}` }),
        h('span', { class: 'muted', text: ' → ' }),
        h('b', { text: `v${String(info.latestVersion || '').replace(/^v/i, '')}` })),
      h('dl', { class: 'kv' },
        h('dt', { text: '发布时间' }), h('dd', { text: info.updatedAt || '—' }),
        h('dt', { text: '安装包' }), h('dd', { class: 'mono', text: res.name || '—' }),
        h('dt', { text: '大小' }), h('dd', { text: res.size > 0 ? formatBytes(res.size) : '未知' })),
    ],
    buttons: [
      { text: '稍后', action: () => { dismissUpdate(); return true; } },
      has('DownloadUpdate') ? { text: '下载更新', kind: 'primary', action: () => { downloadUpdate(); return false; } } : null,
    ],
  });
}

function showDownload() {
  const dlg = openDialog({ title: '下载更新', kind: 'update-download', cancel: false });
  const progress = progressWidget(dlg);
  dlg.setBody(progress.el, h('p', { class: 'muted small', text: '可以先隐藏这个窗口，下载会在后台继续；完成后会提示安装。' }));
  dlg.setButtons([{ text: '隐藏', action: () => true }]);
}

function closeDownload() {
  if (isDialogOpen('update-download')) currentDialog().close('done');
}

function showInstall() {
  if (!has('InstallUpdate')) return;
  openDialog({
    title: '安装更新',
    kind: 'update-install',
    body: h('p', { class: 'dialog-lead', text: `v${String(state.update.pathVersion).replace(/^v/i, '')} 的安装包已下载并通过校验。安装时会先停止所有账号，然后关闭本程序。` }),
    buttons: [{ text: '立即安装', kind: 'primary', action: installUpdate }],
  });
}

/** Shows "更新内容" once after an upgrade; never over another dialog (it is tried again later). */
export function showReleaseNotesIfDue() {
  const current = state.env?.version;
  const seen = seenVersion();
  if (!releaseNotesDue(current, seen) || isDialogOpen()) return;
  const entries = releaseNotesBetween(RELEASE_NOTES, current, seen);
  if (entries.length === 0) {
    markVersionSeen(current);
    return;
  }
  openDialog({
    title: '更新内容',
    kind: 'release-notes',
    wide: true,
    cancel: false,
    body: notesList(entries),
    buttons: [{ text: '知道了', kind: 'primary', action: () => true }],
    onClose: () => markVersionSeen(current),
  });
}

setUpdateDialogs({
  isBusy: () => isDialogOpen(),
  showFound,
  showDownload,
  closeDownload,
  showInstall: () => {
    // A finished background download must not pull a dialog away from under the user.
    if (!isDialogOpen() || isDialogOpen('update-download') || isDialogOpen('version') || isDialogOpen('update-found')) showInstall();
  },
});
