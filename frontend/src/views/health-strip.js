// Timeline strips: online spans in green, closes as marks coloured by their class. A strip is
// drawn as one row of pixel columns (stripColumns) copied down its height; the hover tip works
// from the same times. HealthStrip is the card's own small canvas; the health view draws all
// its rows on one canvas (health-board.js), since a canvas of its own per row costs more to
// set up than to draw.

import { h } from '../dom.js';
import { COLUMN, hoverAt, stripColumns, stripLayout } from '../logic/health.js';

const COLOUR_VARS = [
  [COLUMN.track, '--surface-3'], [COLUMN.online, '--ok-dot'], [COLUMN.grey, '--stopped-dot'],
  [COLUMN.warn, '--warn-dot'], [COLUMN.bad, '--danger-dot'],
];
const MARK_PX = 2;
let palette = null;
let scratch = null; // the last ImageData, reused while strips keep their size

/** The theme's colours as RGB triples by column code, read once per theme. */
function colours() {
  const dark = document.documentElement.classList.contains('dark');
  if (palette?.dark !== dark) {
    const css = getComputedStyle(document.documentElement);
    const probe = document.createElement('canvas').getContext('2d', { willReadFrequently: true });
    const rgb = [];
    for (const [code, name] of COLOUR_VARS) {
      probe.clearRect(0, 0, 1, 1);
      probe.fillStyle = css.getPropertyValue(name).trim() || '#888';
      probe.fillRect(0, 0, 1, 1);
      rgb[code] = [...probe.getImageData(0, 0, 1, 1).data.slice(0, 3)];
    }
    palette = { dark, rgb };
  }
  return palette.rgb;
}

/**
 * Draws one strip of an account over [from, to] into context g at device pixel (x, y), cols by
 * rows device pixels.
 */
export function drawStrip(g, account, from, to, x, y, cols, rows) {
  drawColumns(g, stripCodes(account, from, to, cols), x, y, cols, rows);
}

function stripCodes(account, from, to, cols) {
  const ratio = window.devicePixelRatio || 1;
  return stripColumns(account, from, to, cols, Math.max(1, Math.round(MARK_PX * ratio)));
}

/** Draws columns of colour codes (stripColumns) at device pixel (x, y), `rows` high. */
function drawColumns(g, codes, x, y, cols, rows) {
  const rgb = colours();
  if (scratch?.width !== cols || scratch?.height !== rows) scratch = g.createImageData(cols, rows);
  const image = scratch;
  const px = image.data;
  for (let i = 0, c = 0; c < cols; c++, i += 4) {
    const colour = rgb[codes[c]];
    px[i] = colour[0];
    px[i + 1] = colour[1];
    px[i + 2] = colour[2];
    px[i + 3] = 255;
  }
  const rowBytes = cols * 4;
  for (let r = 1; r < rows; r++) px.copyWithin(r * rowBytes, 0, rowBytes);
  g.putImageData(image, x, y);
}

let tip = null;

/** Shows the tip for what lies at clientX on a strip drawn over [from, to] (or hides it). */
export function showStripTip(e, box, drawn) {
  if (!tip) {
    tip = h('div', { class: 'health-tip', role: 'tooltip', hidden: true });
    document.body.append(tip);
  }
  drawn.layout ??= stripLayout(drawn.account, drawn.from, drawn.to, box.width);
  const found = hoverAt(drawn.layout, e.clientX - box.left, 4, drawn.ref);
  if (!found) {
    tip.hidden = true;
    return;
  }
  tip.textContent = found.text;
  tip.hidden = false;
  tip.style.left = `${Math.min(window.innerWidth - tip.offsetWidth - 8, Math.max(8, e.clientX - tip.offsetWidth / 2))}px`;
  tip.style.top = `${box.top - tip.offsetHeight - 6 < 0 ? box.bottom + 6 : box.top - tip.offsetHeight - 6}px`;
}

export function hideStripTip() {
  if (tip) tip.hidden = true;
}

export class HealthStrip {
  constructor(className = '') {
    this.canvas = h('canvas', { class: 'health-canvas' });
    this.el = h('div', { class: `health-strip ${className}`.trim() }, this.canvas);
    this.drawn = null; // { account, from, to, ref, layout }
    this.painted = ''; // what the canvas shows: theme, size and columns
    this.el.addEventListener('mousemove', (e) => {
      if (this.drawn) showStripTip(e, this.canvas.getBoundingClientRect(), this.drawn);
    });
    this.el.addEventListener('mouseleave', hideStripTip);
  }

  /** The drawn strip's size in CSS pixels (this reads layout). */
  measure() {
    return {
      width: Math.max(1, Math.round(this.canvas.clientWidth || 1)),
      height: Math.max(1, Math.round(this.canvas.clientHeight || 6)),
    };
  }

  /**
   * Draws account (a summary row, or null) over [from, to]; `ref` is "today" for tip texts.
   * Painting many strips, measure them all first: resizing a canvas invalidates the layout,
   * and measuring after that would lay the page out again for every strip.
   */
  paint(account, from, to, ref, size = this.measure()) {
    const ratio = window.devicePixelRatio || 1;
    const cols = Math.max(1, Math.round(size.width * ratio));
    const rows = Math.max(1, Math.round(size.height * ratio));
    this.drawn = { account, from, to, ref, layout: null };
    // Most refreshes move the strip by less than a pixel: a canvas drawn again the same
    // would still be repainted.
    const codes = stripCodes(account, from, to, cols);
    const painted = `${document.documentElement.classList.contains('dark')}|${cols}|${rows}|${codes.join('')}`;
    if (painted === this.painted) return;
    this.painted = painted;
    if (this.canvas.width !== cols || this.canvas.height !== rows) {
      this.canvas.width = cols;
      this.canvas.height = rows;
    }
    drawColumns(this.canvas.getContext('2d'), codes, 0, 0, cols, rows);
  }
}
