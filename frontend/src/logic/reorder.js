// Drag-and-drop reordering of the cards.

/**
 * The id order after dropping `movedId` before (after = false) or after (after = true)
 * `targetId`; null when the drop changes nothing (dropped on itself, unknown ids, same order).
 */
export function moveId(ids, movedId, targetId, after) {
  if (movedId === targetId || !ids.includes(movedId) || !ids.includes(targetId)) return null;
  const rest = ids.filter((id) => id !== movedId);
  const at = rest.indexOf(targetId) + (after ? 1 : 0);
  const next = [...rest.slice(0, at), movedId, ...rest.slice(at)];
  return next.every((id, i) => id === ids[i]) ? null : next;
}
