// The card's small picture of its game page. It is written only when a new picture or a new
// age arrives, so steady rounds leave the card untouched; a click opens the live view.

import { h, setText, setHidden } from '../dom.js';
import { thumbnailAgeText } from '../logic/thumbnails.js';

const CARD_PADDING_PX = 28; // the card's side paddings

export class Thumbnail {
  constructor(onOpen) {
    this.img = h('img', { class: 'card-thumb-img', alt: '', decoding: 'async', draggable: false });
    this.age = h('span', { class: 'card-thumb-age', hidden: true });
    this.el = h('button', {
      class: 'card-thumb', type: 'button', title: '查看实时画面（可在画面里直接操作）', 'aria-label': '查看实时画面', hidden: true,
      onclick: onOpen,
    }, this.img, this.age);
    this.image = '';
    this.available = false;
  }

  /** Online cards may show a picture; the others lose theirs. */
  setAvailable(online) {
    if (online === this.available) return;
    this.available = online;
    if (!online) this.clear();
  }

  /** entry: { image, takenAt, fresh } (see logic/thumbnails.js) or null when there is none. */
  show(entry, now) {
    if (!entry || !this.available) return;
    if (entry.image !== this.image) {
      this.image = entry.image;
      this.img.src = entry.image;
    }
    const age = thumbnailAgeText(entry, now);
    setText(this.age, age);
    setHidden(this.age, !age);
    this.el.classList.toggle('is-stale', !!age);
    setHidden(this.el, false);
  }

  clear() {
    if (!this.image && this.el.hidden) return;
    this.image = '';
    this.img.removeAttribute('src');
    setHidden(this.el, true);
  }

  /** The picture's width on screen in CSS pixels (0 while it is not laid out). */
  width() {
    // Measured on the card, so a picture asked for before it is shown has the same width after.
    const card = this.el.parentElement;
    return card ? card.clientWidth - CARD_PADDING_PX : 0;
  }
}
