// The "▾" menu beside a card's start button: choose the mode of this one start.

import { h } from '../dom.js';

let open = null;

export function closeStartMenu() {
  open?.close();
}

/** onPick(mode) with 'normal' or 'headless'. Clicking the same anchor again closes the menu. */
export function toggleStartMenu(anchor, onPick) {
  if (open && open.anchor === anchor) {
    open.close();
    return;
  }
  open?.close();

  const item = (mode, label, hint) => h('button', {
    class: 'menu-item', type: 'button', role: 'menuitem',
    onclick: () => {
      close();
      onPick(mode);
    },
  }, h('span', { class: 'menu-label', text: label }), h('small', { class: 'menu-hint', text: hint }));

  const menu = h('div', { class: 'menu', role: 'menu' },
    item('normal', '正常启动', '显示浏览器窗口'),
    item('headless', '无头启动', '不显示窗口，最省资源'),
    h('div', { class: 'menu-foot', text: '只影响这一次启动，不改账号设置' }));

  function place() {
    const r = anchor.getBoundingClientRect();
    const width = menu.offsetWidth;
    const height = menu.offsetHeight;
    const left = Math.max(8, Math.min(r.right - width, window.innerWidth - width - 8));
    const below = r.bottom + 4;
    const top = below + height > window.innerHeight - 8 ? Math.max(8, r.top - height - 4) : below;
    menu.style.left = `${left}px`;
    menu.style.top = `${top}px`;
  }

  const onOutside = (e) => {
    if (!menu.contains(e.target) && !anchor.contains(e.target)) close();
  };
  const onKey = (e) => {
    if (e.key === 'Escape') {
      close();
      anchor.focus();
    }
  };

  function close() {
    if (open?.menu !== menu) return;
    open = null;
    menu.remove();
    anchor.setAttribute('aria-expanded', 'false');
    document.removeEventListener('pointerdown', onOutside, true);
    document.removeEventListener('keydown', onKey, true);
    window.removeEventListener('resize', close);
    document.removeEventListener('scroll', close, true);
  }

  document.body.append(menu);
  place();
  anchor.setAttribute('aria-expanded', 'true');
  document.addEventListener('pointerdown', onOutside, true);
  document.addEventListener('keydown', onKey, true);
  window.addEventListener('resize', close);
  document.addEventListener('scroll', close, true);
  open = { anchor, menu, close };
  menu.querySelector('button')?.focus();
}
