// Modal dialogs: one at a time, a title, an optional close button, "取消" and action buttons.
//
// An action returns false to keep the dialog open (it has told the user why); anything else
// closes it. A thrown error becomes the toast "操作失败: <message>" and keeps the dialog open.
//
// A dialog opened with `over: true` (the question asked when the window is closed) does not
// replace the open one: that one is only hidden, keeps its state and its work (a capture in
// progress, a half-filled form) and comes back when the covering dialog closes.

import { h, clear } from '../dom.js';
import { icons } from '../views/icons.js';
import { toastError } from '../views/toast.js';

let current = null;

export function currentDialog() {
  return current;
}

export function isDialogOpen(kind) {
  return !!current && (kind === undefined || current.kind === kind);
}

export function closeDialog() {
  current?.close('replaced');
}

const FOCUSABLE = 'button:not([disabled]), [href], input:not([disabled]), select:not([disabled]), textarea:not([disabled]), [tabindex]:not([tabindex="-1"])';

/**
 * opts: { title, body, kind, wide, dismissible = true, over = false, buttons, onClose(reason) }
 * buttons: array of 'cancel' or { text, kind: 'primary'|'danger'|'plain', action, note };
 * without 'cancel' in the list, "取消" comes first unless opts.cancel === false.
 */
export function openDialog(opts) {
  // The dialog this one covers and gives back when it closes.
  let below = null;
  if (current && opts.over) {
    below = current;
    below.setSuspended(true);
  } else if (current) {
    // What the replaced dialog covered stays covered, by this one now.
    below = current.releaseBelow();
    current.close('replaced');
  }

  const dismissible = opts.dismissible !== false;
  const titleId = `dlg-title-${Date.now()}`;
  const title = h('h2', { class: 'dialog-title', id: titleId, text: opts.title });
  const closeBtn = dismissible
    ? h('button', { class: 'icon-btn dialog-x', type: 'button', title: '关闭', 'aria-label': '关闭', html: icons.close })
    : null;
  const body = h('div', { class: 'dialog-body' });
  const foot = h('footer', { class: 'dialog-foot' });
  const box = h('section', {
    class: `dialog${opts.wide ? ' dialog-wide' : ''}`, role: 'dialog', 'aria-modal': 'true', 'aria-labelledby': titleId,
  }, h('header', { class: 'dialog-head' }, title, closeBtn), body, foot);
  const backdrop = h('div', { class: 'dialog-backdrop' }, box);

  const returnFocus = document.activeElement;
  let open = true;
  let busy = false;

  const handle = {
    kind: opts.kind || '',
    el: box,
    body,
    isOpen: () => open,
    setTitle(text) {
      title.textContent = text;
    },
    setBody(...nodes) {
      clear(body);
      body.append(...nodes.flat().filter(Boolean));
    },
    setButtons(buttons) {
      renderButtons(buttons);
    },
    setSuspended(on) {
      backdrop.hidden = on;
    },
    releaseBelow() {
      const b = below;
      below = null;
      return b;
    },
    close(reason = 'closed') {
      if (!open) return;
      open = false;
      const back = below?.isOpen() ? below : null;
      below = null;
      if (current === handle) current = back;
      document.removeEventListener('keydown', onKey, true);
      backdrop.remove();
      back?.setSuspended(false);
      if (returnFocus && document.contains(returnFocus)) returnFocus.focus();
      try {
        opts.onClose?.(reason);
      } catch (e) {
        console.error('[vn] dialog close:', e);
      }
    },
  };

  async function run(action) {
    if (busy) return;
    busy = true;
    const buttons = [...foot.querySelectorAll('button')];
    buttons.forEach((b) => { b.disabled = true; });
    try {
      const keep = await action(handle);
      if (keep !== false && open) handle.close('done');
    } catch (e) {
      toastError(`操作失败: ${e?.message ?? e}`);
    } finally {
      busy = false;
      buttons.forEach((b) => { if (b.isConnected) b.disabled = b.dataset.disabled === '1'; });
    }
  }

  function renderButtons(buttons) {
    clear(foot);
    let list = buttons || [];
    if (!list.includes('cancel') && opts.cancel !== false) list = ['cancel', ...list];
    for (const b of list) {
      if (!b) continue;
      if (b === 'cancel') {
        foot.append(h('button', { class: 'btn', type: 'button', text: '取消', onclick: () => handle.close('cancel') }));
        continue;
      }
      const btn = h('button', {
        class: `btn${b.kind === 'primary' ? ' btn-primary' : b.kind === 'danger' ? ' btn-danger' : ''}`,
        type: 'button', text: b.text, title: b.title, onclick: () => run(b.action),
      });
      if (b.disabled) {
        btn.disabled = true;
        btn.dataset.disabled = '1';
      }
      foot.append(b.note ? h('span', { class: 'btn-with-note' }, btn, h('small', { class: 'btn-note', text: b.note })) : btn);
    }
    foot.hidden = foot.childElementCount === 0;
  }

  function onKey(e) {
    if (current !== handle) return; // covered: the dialog on top has the keys
    if (e.key === 'Escape' && dismissible) {
      e.preventDefault();
      handle.close('cancel');
    } else if (e.key === 'Tab') {
      const items = [...box.querySelectorAll(FOCUSABLE)].filter((x) => x.offsetParent !== null);
      if (items.length === 0) return;
      const first = items[0];
      const last = items[items.length - 1];
      if (e.shiftKey && document.activeElement === first) {
        e.preventDefault();
        last.focus();
      } else if (!e.shiftKey && document.activeElement === last) {
        e.preventDefault();
        first.focus();
      }
    }
  }

  if (closeBtn) closeBtn.addEventListener('click', () => handle.close('cancel'));
  if (dismissible) {
    backdrop.addEventListener('mousedown', (e) => {
      if (e.target === backdrop) handle.close('cancel');
    });
  }
  document.addEventListener('keydown', onKey, true);

  handle.setBody(opts.body || []);
  renderButtons(opts.buttons);
  document.body.append(backdrop);
  current = handle;

  // Focus goes into the dialog so that Tab and Esc work at once; to the first field when there is one.
  box.tabIndex = -1;
  const first = box.querySelector('.dialog-body input:not([type=hidden]):not([disabled]), .dialog-body textarea, .dialog-body select') || box;
  first.focus();
  return handle;
}

/** A label + control row used by the forms. */
export function field(labelText, control, hint) {
  return h('label', { class: 'field' },
    h('span', { class: 'field-label', text: labelText }),
    control,
    hint ? h('small', { class: 'field-hint', text: hint }) : null);
}

/** A checkbox with a bold label and an explanation underneath. */
export function checkRow(labelText, explanation, checked) {
  const input = h('input', { type: 'checkbox', checked: !!checked });
  const row = h('label', { class: 'check-row' },
    input,
    h('span', { class: 'check-text' },
      h('span', { class: 'check-label', text: labelText }),
      explanation ? h('small', { class: 'check-hint', text: explanation }) : null));
  return { row, input };
}
