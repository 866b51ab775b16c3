// "实时画面": an account's page live in a dialog (a screencast), with the user's mouse, keys
// and input-method text sent into the page, so a headless account can be acted on without
// restarting it. A frame is answered once it is drawn; frames that arrive meanwhile replace
// the waiting one, so a busy window shows the newest picture instead of falling behind.

import { h, setText, setHidden } from '../dom.js';
import { call, on } from '../bridge.js';
import { isComposing, keyInput, mouseInput, moveThrottle } from '../logic/live-input.js';
import { toast } from '../views/toast.js';
import { openDialog } from './dialog.js';

const STAGE_MARGIN_PX = { width: 96, height: 180 };
let open = null; // the live view on screen: { id, frame(payload), end(reason) }
let subscribed = false;

function subscribeOnce() {
  if (subscribed) return;
  subscribed = true;
  on('liveFrame', (payload) => {
    if (open && payload && payload.id === open.id) open.frame(payload);
  });
  on('liveViewEnded', (payload) => {
    if (open && payload && payload.id === open.id) open.end(typeof payload.reason === 'string' ? payload.reason : '');
  });
}

/** Decodes a data URL into something drawable, without blocking the page. */
async function decode(dataUrl) {
  const img = new Image();
  img.src = dataUrl;
  await img.decode();
  return img;
}

export function openLiveView(account) {
  subscribeOnce();
  const id = account.id;
  const canvas = h('canvas', { class: 'live-frame', tabindex: '-1' });
  const status = h('div', { class: 'live-status', text: '正在连接…' });
  // Keys and input-method text are taken by a field the user never sees: a focused text
  // field is what an input method composes into.
  const keys = h('textarea', {
    class: 'live-keys', 'aria-label': '发送到游戏画面的键盘输入', autocomplete: 'off', autocapitalize: 'off', spellcheck: false,
  });
  const stage = h('div', { class: 'live-stage' }, canvas, status, keys);
  let ended = false;
  let pending = null; // the newest frame not drawn yet
  let drawing = false;
  let shownSize = '';

  const send = (input) => {
    if (ended) return;
    call('LiveViewInput', id, input).catch((e) => console.warn('[vn] live input:', e?.message ?? e));
  };
  const moves = moveThrottle(send);

  async function drawPending() {
    if (drawing) return;
    drawing = true;
    try {
      while (pending && !ended) {
        const frame = pending;
        pending = null;
        let picture;
        try {
          picture = await decode(frame.image);
        } catch {
          call('LiveFrameShown', id, frame.seq).catch(() => {});
          continue;
        }
        if (ended) break;
        const size = `${picture.naturalWidth}x${picture.naturalHeight}`;
        if (size !== shownSize) {
          shownSize = size;
          canvas.width = picture.naturalWidth;
          canvas.height = picture.naturalHeight;
        }
        canvas.getContext('2d').drawImage(picture, 0, 0);
        setHidden(status, true);
        canvas.dataset.seq = String(frame.seq);
        call('LiveFrameShown', id, frame.seq).catch(() => {});
      }
    } finally {
      drawing = false;
    }
  }

  const box = () => canvas.getBoundingClientRect();
  const focusKeys = () => keys.focus({ preventScroll: true });

  // A press is followed to its release even outside the frame, so the page never keeps a
  // button held down.
  let held = 0;
  const onWindowMove = (e) => moves.move(mouseInput('mouseMoved', e, box()));
  const onWindowUp = (e) => {
    moves.other(mouseInput('mouseReleased', e, box()));
    if (e.buttons === 0) {
      held = 0;
      window.removeEventListener('mousemove', onWindowMove, true);
      window.removeEventListener('mouseup', onWindowUp, true);
    }
  };
  canvas.addEventListener('mousedown', (e) => {
    e.preventDefault();
    focusKeys();
    moves.other(mouseInput('mousePressed', e, box()));
    if (held++ === 0) {
      window.addEventListener('mousemove', onWindowMove, true);
      window.addEventListener('mouseup', onWindowUp, true);
    }
  });
  canvas.addEventListener('mousemove', (e) => {
    if (!held) moves.move(mouseInput('mouseMoved', e, box()));
  });
  canvas.addEventListener('wheel', (e) => {
    e.preventDefault();
    moves.other(mouseInput('mouseWheel', e, box()));
  }, { passive: false });
  canvas.addEventListener('contextmenu', (e) => e.preventDefault());

  keys.addEventListener('keydown', (e) => {
    if (isComposing(e) || e.key === 'Escape') return; // Escape closes the dialog
    e.preventDefault();
    moves.other(keyInput('keyDown', e));
  });
  keys.addEventListener('keyup', (e) => {
    if (isComposing(e) || e.key === 'Escape') return;
    e.preventDefault();
    moves.other(keyInput('keyUp', e));
  });
  // Text that comes without key presses: an input method's result, a paste, dictation.
  keys.addEventListener('compositionend', (e) => {
    if (e.data) moves.other({ kind: 'text', text: e.data });
    keys.value = '';
  });
  keys.addEventListener('input', (e) => {
    if (e.isComposing || e.inputType === 'insertCompositionText') return;
    if (keys.value) moves.other({ kind: 'text', text: keys.value });
    keys.value = '';
  });

  const finish = () => {
    ended = true;
    moves.cancel();
    window.removeEventListener('mousemove', onWindowMove, true);
    window.removeEventListener('mouseup', onWindowUp, true);
    if (open?.id === id) open = null;
  };

  const dialog = openDialog({
    title: `实时画面 · ${account.name || account.uid || account.id}`,
    kind: 'live-view',
    wide: true,
    body: [stage, h('p', { class: 'live-hint muted small', text: '在画面里点击、滚动、打字，会直接操作这个账号的游戏页面。' })],
    buttons: [],
    cancel: false,
    onClose: (reason) => {
      const byCore = reason === 'ended';
      finish();
      if (!byCore) call('CloseLiveView', id).catch(() => {});
    },
  });
  dialog.el.classList.add('dialog-live');

  open = {
    id,
    frame(payload) {
      if (ended || typeof payload.image !== 'string') return;
      pending = payload;
      drawPending();
    },
    end(reason) {
      toast(reason ? `实时画面已结束：${reason}` : '实时画面已结束');
      dialog.close('ended');
    },
  };

  const ratio = window.devicePixelRatio || 1;
  const maxWidth = Math.max(320, Math.round((window.innerWidth - STAGE_MARGIN_PX.width) * ratio));
  const maxHeight = Math.max(240, Math.round((window.innerHeight - STAGE_MARGIN_PX.height) * ratio));
  call('OpenLiveView', id, maxWidth, maxHeight).then((size) => {
    if (ended) return;
    // The stage takes the page's shape before the first frame arrives.
    if (size && size.width > 0 && size.height > 0) stage.style.aspectRatio = `${size.width} / ${size.height}`;
    focusKeys();
  }, (e) => {
    if (ended) return;
    status.classList.add('is-error');
    setText(status, `无法打开实时画面：${e.message}`);
  });
  return dialog;
}
