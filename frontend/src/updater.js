// The program's own updates: silent and manual checks, download with progress, install.

import { call, has } from './bridge.js';
import { state, notify } from './state.js';
import { toast, toastError, toastOk } from './views/toast.js';

let ui = null; // dialogs/update.js registers how to show its dialogs (breaks an import cycle)

export function setUpdateDialogs(dialogs) {
  ui = dialogs;
}

const HOUR = 3600 * 1000;
export const CHECK_INTERVAL_MS = 12 * HOUR;

function downloadedLatest() {
  const u = state.update;
  return !!u.path && !!u.info && u.pathVersion === u.info.latestVersion;
}

export function updateAction() {
  const u = state.update;
  if (downloadedLatest() && has('InstallUpdate')) return 'install';
  if (u.info?.hasUpdate && u.info.resource && !u.downloading && has('DownloadUpdate')) return 'download';
  return null;
}

/** silent: the start-up and 12-hourly checks, which only speak up when there is a new version. */
export async function checkForUpdate({ silent }) {
  const u = state.update;
  if (u.checking || !has('CheckUpdate')) return;
  u.checking = true;
  notify('update');
  try {
    u.info = await call('CheckUpdate');
    u.error = '';
  } catch (e) {
    u.error = e.message;
    if (!silent) toastError(`检查更新失败: ${e.message}`);
  } finally {
    u.checking = false;
    u.checkedAt = Date.now();
    notify('update');
  }
  if (u.error || !u.info) return;
  const info = u.info;
  if (info.hasUpdate) {
    const putOff = silent && u.dismissed === info.latestVersion;
    if (!putOff && (!silent || !ui?.isBusy())) {
      if (downloadedLatest()) ui?.showInstall();
      else if (!u.downloading) ui?.showFound();
    }
  } else if (!silent) {
    toastOk(info.localNewer ? '本地版本高于服务器，无需更新' : '已是最新版本');
  }
}

export function dismissUpdate() {
  if (state.update.info) state.update.dismissed = state.update.info.latestVersion;
}

export async function downloadUpdate() {
  const u = state.update;
  if (u.downloading) return;
  u.downloading = true;
  u.progress = { phase: 'downloading', downloaded: 0, total: u.info?.resource?.size || 0, percent: 0 };
  notify('update');
  ui?.showDownload();
  try {
    const path = await call('DownloadUpdate');
    u.path = path;
    u.pathVersion = u.info?.latestVersion || '';
    u.downloading = false;
    notify('update');
    ui?.showInstall();
  } catch (e) {
    u.downloading = false;
    u.progress = null;
    notify('update');
    ui?.closeDownload();
    toastError(`下载更新失败: ${e.message}`);
  }
}

/** Throws on failure; on success the program stops its accounts and quits. */
export async function installUpdate() {
  toast('正在启动安装包…');
  await call('InstallUpdate', state.update.path);
}

export function onUpdateProgress(progress) {
  state.update.progress = progress;
  notify('update-progress');
}
