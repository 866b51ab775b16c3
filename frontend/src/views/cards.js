// The card grid: one keyed card per account in list order, then the add card;
// cards can be dragged to reorder the list.

import { h, setText, setHidden } from '../dom.js';
import { has, hasAll } from '../bridge.js';
import { state, subscribe, pruneSelection, setSelected } from '../state.js';
import { Card } from './card.js';
import { ThumbnailFeed } from '../thumbnails.js';
import { icons } from './icons.js';

const NOT_DRAG_HANDLES = 'button, input, label, a, select, textarea';

/** handlers: the card handlers plus onAdd() and onReorder(movedId, targetId, after). */
export function createCardGrid(handlers) {
  const cards = new Map();
  const cardHandlers = { ...handlers, onSelect: setSelected };
  const thumbnails = new ThumbnailFeed();

  const addCard = h('button', {
    class: 'card card-add', type: 'button', title: '添加账号', 'aria-label': '添加账号', onclick: handlers.onAdd,
  }, h('span', { class: 'add-plus', html: icons.plus }), h('span', { class: 'add-text', text: '添加账号' }));
  addCard.hidden = !hasAll('StartCapture', 'CaptureStatus', 'FinishCapture', 'RecaptureCapture', 'CancelCapture');

  const empty = h('div', { class: 'empty-hint' });
  const grid = h('div', { class: 'card-grid', role: 'list' }, addCard);
  const main = h('main', { class: 'main' }, grid, empty);

  function render() {
    if (state.loaded) pruneSelection();
    const now = Date.now();
    let prev = null;
    const live = new Set();
    for (const account of state.list) {
      let card = cards.get(account.id);
      const fresh = !card;
      if (!card) {
        card = new Card(account, cardHandlers);
        cards.set(account.id, card);
        thumbnails.add(account.id, card.el, card.thumb);
      }
      card.update(account, state.selected.has(account.id), now);
      const want = prev ? prev.nextSibling : grid.firstChild;
      if (want !== card.el) grid.insertBefore(card.el, want);
      prev = card.el;
      if (fresh) card.paintHealth(state.health);
      live.add(account.id);
    }
    for (const [id, card] of cards) {
      if (!live.has(id)) {
        card.el.remove();
        cards.delete(id);
        thumbnails.remove(id);
      }
    }
    if (grid.lastChild !== addCard) grid.append(addCard);

    let hint = '';
    if (!state.loaded) hint = state.refreshError ? '' : '正在读取账号…';
    else if (state.list.length === 0) hint = addCard.hidden ? '还没有账号。' : '还没有账号，点「+」添加第一个账号。';
    setText(empty, hint);
    setHidden(empty, !hint);
  }

  function paintSelection() {
    for (const [id, card] of cards) {
      const on = state.selected.has(id);
      card.select.checked = on;
      if (card.el.classList.contains('is-selected') !== on) card.el.classList.toggle('is-selected', on);
    }
  }

  subscribe('list', render);
  subscribe('selection', paintSelection);
  const paintHealth = () => {
    const sizes = [...cards.values()].map((card) => card.health.measure());
    [...cards.values()].forEach((card, i) => card.paintHealth(state.health, sizes[i]));
  };
  subscribe('health', paintHealth);
  // Strips follow the theme and the width of their cards.
  new MutationObserver(paintHealth).observe(document.documentElement, { attributes: true, attributeFilter: ['class'] });
  window.addEventListener('resize', paintHealth);

  // Running times and "最后登录" move with the clock even when nothing else changes.
  const tick = () => {
    const now = Date.now();
    for (const card of cards.values()) card.tick(now);
  };

  if (has('ReorderAccounts')) enableDragging(grid, cards, handlers.onReorder);
  render();
  return { el: main, tick, startThumbnails: () => thumbnails.start() };
}

function enableDragging(grid, cards, onReorder) {
  let pressedOn = null;
  let marked = null;

  const cardOf = (node) => {
    const el = node instanceof Element ? node.closest('.card[data-id]') : null;
    return el && grid.contains(el) ? el : null;
  };
  const unmark = () => {
    marked?.classList.remove('drop-before', 'drop-after');
    marked = null;
  };
  const dropsAfter = (el, e) => {
    const r = el.getBoundingClientRect();
    return e.clientX > r.left + r.width / 2;
  };

  grid.addEventListener('pointerdown', (e) => { pressedOn = e.target; });

  grid.addEventListener('dragstart', (e) => {
    const el = cardOf(e.target);
    if (!el || (pressedOn instanceof Element && pressedOn.closest(NOT_DRAG_HANDLES))) {
      e.preventDefault();
      return;
    }
    state.draggingId = el.dataset.id;
    el.classList.add('dragging');
    e.dataTransfer.effectAllowed = 'move';
    e.dataTransfer.setData('text/plain', el.dataset.id);
  });

  grid.addEventListener('dragover', (e) => {
    const el = cardOf(e.target);
    if (!state.draggingId || !el || el.dataset.id === state.draggingId) {
      unmark();
      return;
    }
    e.preventDefault();
    e.dataTransfer.dropEffect = 'move';
    if (marked !== el) unmark();
    marked = el;
    const after = dropsAfter(el, e);
    el.classList.toggle('drop-after', after);
    el.classList.toggle('drop-before', !after);
  });

  grid.addEventListener('dragleave', (e) => {
    if (marked && !marked.contains(e.relatedTarget)) unmark();
  });

  grid.addEventListener('drop', (e) => {
    const el = cardOf(e.target);
    const moved = state.draggingId;
    unmark();
    if (!el || !moved) return;
    e.preventDefault();
    const after = dropsAfter(el, e);
    state.draggingId = null;
    onReorder(moved, el.dataset.id, after);
  });

  grid.addEventListener('dragend', () => {
    unmark();
    for (const card of cards.values()) card.el.classList.remove('dragging');
    state.draggingId = null;
  });
}
