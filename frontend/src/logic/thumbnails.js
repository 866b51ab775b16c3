// The cards' pictures of their game pages: what to ask the program for and what a picture's
// age reads like. No DOM.

import { MINUTE, HOUR, SECOND } from './time.js';

export const THUMBNAIL_MIN_WIDTH = 40;
export const THUMBNAIL_MAX_WIDTH = 800;

/** The width GetThumbnails takes: the widest picture on screen, in whole CSS pixels within its bounds. */
export function thumbnailWidth(cssWidths) {
  const widest = Math.max(0, ...cssWidths.filter((w) => Number.isFinite(w)));
  return Math.min(THUMBNAIL_MAX_WIDTH, Math.max(THUMBNAIL_MIN_WIDTH, Math.round(widest)));
}

/** Ids whose pictures are worth asking for: online and on screen, in list order. */
export function thumbnailIds(list, onScreen) {
  return list.filter((a) => a.state === 'online' && onScreen.has(a.id)).map((a) => a.id);
}

/** A reply entry as the card uses it, or null when the entry is not a picture. */
export function thumbnailEntry(entry) {
  if (!entry || typeof entry !== 'object') return null;
  const { image, takenAt, fresh } = entry;
  if (typeof image !== 'string' || !image.startsWith('data:image/')) return null;
  return { image, takenAt: Number.isFinite(takenAt) ? takenAt : 0, fresh: fresh !== false };
}

/** "12 秒前" / "3 分钟前" / "2 小时前" for a picture that could not be renewed; '' for a fresh one. */
export function thumbnailAgeText(entry, now) {
  if (!entry || entry.fresh) return '';
  if (!entry.takenAt) return '画面未更新';
  const age = Math.max(0, now - entry.takenAt);
  if (age < MINUTE) return `${Math.max(1, Math.floor(age / SECOND))} 秒前`;
  if (age < HOUR) return `${Math.floor(age / MINUTE)} 分钟前`;
  return `${Math.floor(age / HOUR)} 小时前`;
}
