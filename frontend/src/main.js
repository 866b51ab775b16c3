// Start of the page: wait for the shell's bridge, draw the frame, load, then keep it current.

import { whenBridgeReady, discoverOperations, call, has, on } from './bridge.js';
import { state, restoreSelection, notify } from './state.js';
import { sessionClosedText } from './logic/messages.js';
import { refreshList, startAccount, stopAccount, reorderAccount, answerDeletedElsewhere } from './actions.js';
import { refreshHealthSoon, startHealthRefresh } from './health.js';
import { isWindowShown, watchWindowVisibility, whileShown } from './visibility.js';
import { checkForUpdate, onUpdateProgress, CHECK_INTERVAL_MS } from './updater.js';
import { createTopBar } from './views/topbar.js';
import { createStatusBar } from './views/statusbar.js';
import { createCardGrid } from './views/cards.js';
import { createNoticeBar } from './views/notices.js';
import { toggleStartMenu } from './views/start-menu.js';
import { toastError, toastFromEvent } from './views/toast.js';
import { openAccountSettings } from './dialogs/settings.js';
import { openScenes } from './dialogs/scenes.js';
import { openDelete, openDeleteDeletedElsewhere } from './dialogs/delete.js';
import { openCapture } from './dialogs/capture.js';
import { openCloseDialog } from './dialogs/close.js';
import { openLiveView } from './dialogs/live-view.js';
import { reloadEnv } from './dialogs/client-settings.js';
import { reloadSignIn } from './dialogs/signin.js';
import { showReleaseNotesIfDue } from './dialogs/update.js';

const REFRESH_MS = 3000;
const TICK_MS = 1000;
const ENV_MS = 60 * 1000;

function drawFrame() {
  const grid = createCardGrid({
    onStart: (account, mode) => startAccount(account, mode),
    onMenu: (anchor, account) => toggleStartMenu(anchor, (mode) => startAccount(account, mode)),
    onStop: stopAccount,
    onSettings: openAccountSettings,
    onScenes: openScenes,
    onDelete: openDelete,
    onDeletedElsewhere: (account, answer) => {
      if (answer === 'remove') openDeleteDeletedElsewhere(account);
      else answerDeletedElsewhere(account, answer).catch((e) => toastError(`操作失败: ${e.message}`));
    },
    onLiveView: openLiveView,
    onAdd: openCapture,
    onReorder: reorderAccount,
  });
  const root = document.getElementById('app') || document.body;
  root.classList.add('app');
  root.replaceChildren(createTopBar(), createNoticeBar(), grid.el, createStatusBar());
  return grid;
}

function subscribeEvents() {
  on('vn:close-requested', openCloseDialog);
  on('vn:shown', () => refreshList());
  // A hidden window reads the list again when it is shown (the regular poll catches up then).
  const refreshIfShown = () => {
    if (isWindowShown()) refreshList();
  };
  on('vn:accounts-changed', refreshIfShown);
  on('vn:session-closed', (payload) => {
    toastError(sessionClosedText(payload));
    refreshIfShown();
    refreshHealthSoon();
  });
  on('vn:toast', toastFromEvent);
  on('vn:signin-changed', (status) => {
    state.signIn = status || null;
    notify('signin');
  });
  on('vn:update-progress', onUpdateProgress);
}

async function start() {
  restoreSelection();
  if (!(await whenBridgeReady())) {
    document.body.textContent = '界面没有连上程序，请重新启动 Vornel。';
    return;
  }
  // Events are taken from the start: the program may ask about closing the window as soon as
  // the page has loaded, before the first answers arrive.
  subscribeEvents();
  await discoverOperations();
  const grid = drawFrame();

  await Promise.all([reloadEnv(), has('GetSignInStatus') ? reloadSignIn() : null]);
  // The page always starts light; make the window frame agree.
  if (has('SetWindowTheme')) call('SetWindowTheme', false).catch(() => {});
  await refreshList({ force: true });

  // Nothing is polled or redrawn while the window cannot be seen; showing it catches up once.
  await watchWindowVisibility();
  startHealthRefresh();
  whileShown(REFRESH_MS, () => refreshList());
  whileShown(TICK_MS, grid.tick);
  grid.startThumbnails();
  showReleaseNotesIfDue();
  checkForUpdate({ silent: true });
  setInterval(() => checkForUpdate({ silent: true }), CHECK_INTERVAL_MS);
  whileShown(ENV_MS, async () => {
    await reloadEnv();
    showReleaseNotesIfDue();
  });
}

start().catch((e) => console.error('[vn] start:', e));
