// The strips of the health view on one canvas laid over its list: each row keeps an empty
// slot where its strip goes, and the board draws every strip at its slot's place. Hovering
// the board finds the row under the pointer.

import { h } from '../dom.js';
import { drawStrip, hideStripTip, showStripTip } from './health-strip.js';

export class HealthBoard {
  /** list: the positioned element that holds the rows (the canvas is laid over it). */
  constructor(list) {
    this.list = list;
    this.canvas = h('canvas', { class: 'health-board' });
    this.entries = []; // { slot, account, top, height, drawn }
    this.canvas.addEventListener('mousemove', (e) => this.hover(e));
    this.canvas.addEventListener('mouseleave', hideStripTip);
  }

  /** entries: [{ slot, account }] in row order; draws them over [from, to]. */
  paint(entries, from, to, ref) {
    if (this.canvas.parentNode !== this.list) this.list.append(this.canvas);
    // Every position is read before the canvas changes size, so the list is laid out once.
    const listBox = this.list.getBoundingClientRect();
    const boxes = entries.map((e) => e.slot.getBoundingClientRect());
    const ratio = window.devicePixelRatio || 1;
    const first = boxes[0];
    const left = first ? first.left - listBox.left : 0;
    const width = first ? first.width : 1;
    const height = Math.max(1, this.list.scrollHeight);
    Object.assign(this.canvas.style, { left: `${left}px`, top: '0px', width: `${width}px`, height: `${height}px` });
    const cols = Math.max(1, Math.round(width * ratio));
    const rowsPx = Math.max(1, Math.round(height * ratio));
    const g = this.canvas.getContext('2d');
    // A canvas given a size anew is allocated anew; one that keeps its size is only cleared.
    if (this.canvas.width !== cols || this.canvas.height !== rowsPx) {
      this.canvas.width = cols;
      this.canvas.height = rowsPx;
    } else {
      g.clearRect(0, 0, cols, rowsPx);
    }
    this.entries = entries.map((e, i) => {
      const top = boxes[i].top - listBox.top + this.list.scrollTop;
      const drawn = { account: e.account, from, to, ref, layout: null };
      drawStrip(g, e.account, from, to, 0, Math.round(top * ratio), cols, Math.max(1, Math.round(boxes[i].height * ratio)));
      return { id: e.account?.id, top, height: boxes[i].height, drawn };
    });
  }

  /** Redraws what is on the board (the theme changed). */
  repaint() {
    const ratio = window.devicePixelRatio || 1;
    const g = this.canvas.getContext('2d');
    for (const e of this.entries) {
      drawStrip(g, e.drawn.account, e.drawn.from, e.drawn.to, 0, Math.round(e.top * ratio), this.canvas.width,
        Math.max(1, Math.round(e.height * ratio)));
    }
  }

  hover(e) {
    const box = this.canvas.getBoundingClientRect();
    const y = e.clientY - box.top;
    const entry = this.entries.find((x) => y >= x.top - 3 && y <= x.top + x.height + 3);
    if (!entry) {
      hideStripTip();
      return;
    }
    showStripTip(e, { left: box.left, width: box.width, top: box.top + entry.top, bottom: box.top + entry.top + entry.height }, entry.drawn);
  }
}
