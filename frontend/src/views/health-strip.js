// A thin timeline strip of one account: online spans in green, closes as marks coloured by
// their class. Drawn on a canvas (a week of a hundred accounts is tens of thousands of
// shapes); the hover tip is worked out from the same layout the drawing used.

import { h } from '../dom.js';
import { hoverAt, stripLayout } from '../logic/health.js';

const TONE_VARS = { bad: '--danger-dot', warn: '--warn-dot', grey: '--stopped-dot' };
let palette = null;

/** The theme's colours, read once per theme. */
function colours() {
  const dark = document.documentElement.classList.contains('dark');
  if (palette?.dark !== dark) {
    const css = getComputedStyle(document.documentElement);
    const v = (name) => css.getPropertyValue(name).trim();
    palette = {
      dark,
      track: v('--surface-3'),
      online: v('--ok-dot'),
      bad: v(TONE_VARS.bad),
      warn: v(TONE_VARS.warn),
      grey: v(TONE_VARS.grey),
    };
  }
  return palette;
}

let tip = null;
function tooltip() {
  if (!tip) {
    tip = h('div', { class: 'health-tip', role: 'tooltip', hidden: true });
    document.body.append(tip);
  }
  return tip;
}

export class HealthStrip {
  constructor(className = '') {
    this.canvas = h('canvas', { class: 'health-canvas' });
    this.el = h('div', { class: `health-strip ${className}`.trim() }, this.canvas);
    this.layout = { spans: [], marks: [] };
    this.ref = undefined;
    this.el.addEventListener('mousemove', (e) => this.hover(e));
    this.el.addEventListener('mouseleave', () => { tooltip().hidden = true; });
  }

  /** Draws account (a summary row, or null) over [from, to]; `ref` is "today" for tip texts. */
  paint(account, from, to, ref) {
    const width = Math.max(1, Math.round(this.el.clientWidth || this.el.getBoundingClientRect().width || 1));
    const height = Math.max(1, Math.round(this.el.clientHeight || 8));
    const ratio = window.devicePixelRatio || 1;
    if (this.canvas.width !== Math.round(width * ratio) || this.canvas.height !== Math.round(height * ratio)) {
      this.canvas.width = Math.round(width * ratio);
      this.canvas.height = Math.round(height * ratio);
    }
    this.layout = stripLayout(account, from, to, width);
    this.ref = ref;
    const c = colours();
    const g = this.canvas.getContext('2d');
    g.setTransform(ratio, 0, 0, ratio, 0, 0);
    g.fillStyle = c.track;
    g.fillRect(0, 0, width, height);
    g.fillStyle = c.online;
    for (const s of this.layout.spans) g.fillRect(s.x, 0, s.w, height);
    // Marks over the spans; red last, so a ban next to a lost link stays visible.
    for (const tone of ['grey', 'warn', 'bad']) {
      g.fillStyle = c[tone];
      for (const m of this.layout.marks) if (m.tone === tone) g.fillRect(Math.min(width - 2, Math.max(0, m.x - 1)), 0, 2, height);
    }
  }

  hover(e) {
    const box = this.el.getBoundingClientRect();
    const found = hoverAt(this.layout, e.clientX - box.left, 4, this.ref);
    const t = tooltip();
    if (!found) {
      t.hidden = true;
      return;
    }
    t.textContent = found.text;
    t.hidden = false;
    const left = Math.min(window.innerWidth - t.offsetWidth - 8, Math.max(8, e.clientX - t.offsetWidth / 2));
    t.style.left = `${left}px`;
    t.style.top = `${box.top - t.offsetHeight - 6 < 0 ? box.bottom + 6 : box.top - t.offsetHeight - 6}px`;
  }
}
