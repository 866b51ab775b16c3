// Keeps the pictures on the cards current: every few seconds, while the window is shown, one
// GetThumbnails call for the online cards that are on screen. Cards scrolled away, stopped
// accounts and a hidden window cost nothing.

import { call, has } from './bridge.js';
import { state, subscribe } from './state.js';
import { isWindowShown, whileShown } from './visibility.js';
import { thumbnailEntry, thumbnailIds, thumbnailWidth } from './logic/thumbnails.js';

export const THUMBNAIL_MS = 5000;
const SOON_MS = 300;

export class ThumbnailFeed {
  constructor() {
    this.enabled = has('GetThumbnails');
    this.cards = new Map(); // id -> { el, thumb }
    this.onScreen = new Set();
    this.busy = false;
    this.soonTimer = null;
    if (!this.enabled || typeof IntersectionObserver !== 'function') {
      this.enabled = false;
      return;
    }
    this.observer = new IntersectionObserver((entries) => {
      let appeared = false;
      for (const e of entries) {
        const id = e.target.dataset.id;
        if (e.isIntersecting) {
          if (!this.onScreen.has(id)) appeared = true;
          this.onScreen.add(id);
        } else {
          this.onScreen.delete(id);
        }
      }
      if (appeared) this.soon();
    });
    // A card that came online shows its picture without waiting for the next round.
    subscribe('list', () => {
      if (state.list.some((a) => a.state === 'online' && this.onScreen.has(a.id) && !this.cards.get(a.id)?.thumb.image)) this.soon();
    });
  }

  /** A card's element and its Thumbnail. */
  add(id, el, thumb) {
    if (!this.enabled) return;
    this.cards.set(id, { el, thumb });
    this.observer.observe(el);
  }

  remove(id) {
    const card = this.cards.get(id);
    if (!card) return;
    this.observer.unobserve(card.el);
    this.cards.delete(id);
    this.onScreen.delete(id);
  }

  start() {
    if (this.enabled) whileShown(THUMBNAIL_MS, () => this.round());
  }

  soon() {
    if (this.soonTimer) return;
    this.soonTimer = setTimeout(() => {
      this.soonTimer = null;
      this.round();
    }, SOON_MS);
  }

  async round() {
    if (this.busy || !isWindowShown()) return;
    const ids = thumbnailIds(state.list, this.onScreen).filter((id) => this.cards.has(id));
    if (ids.length === 0) return;
    this.busy = true;
    try {
      const width = thumbnailWidth(ids.map((id) => this.cards.get(id).thumb.width()));
      const reply = await call('GetThumbnails', ids, width);
      const now = Date.now();
      for (const id of ids) {
        const entry = thumbnailEntry(reply?.[id]);
        this.cards.get(id)?.thumb.show(entry, now);
      }
    } catch (e) {
      // The pictures keep what they show; the next round asks again.
      console.warn('[vn] thumbnails:', e?.message ?? e);
    } finally {
      this.busy = false;
    }
  }
}
