// A tiny element builder; the page has no framework.

/**
 * h('button', { class: 'btn', text: '刷新', onclick: fn, title: '…', dataset: { id } }, child…)
 * Props starting with "on" become listeners; `text` sets textContent; `html` is reserved for
 * the page's own constant markup (icons), never for program data.
 */
export function h(tag, props, ...children) {
  const el = document.createElement(tag);
  if (props) {
    for (const [key, value] of Object.entries(props)) {
      if (value === undefined || value === null || value === false) continue;
      if (key === 'class') el.className = value;
      else if (key === 'text') el.textContent = value;
      else if (key === 'html') el.innerHTML = value;
      else if (key === 'dataset') Object.assign(el.dataset, value);
      else if (key === 'style') el.style.cssText = value;
      else if (key.startsWith('on') && typeof value === 'function') el.addEventListener(key.slice(2), value);
      else if (key in el && typeof value !== 'string') el[key] = value;
      else el.setAttribute(key, value === true ? '' : value);
    }
  }
  append(el, children);
  return el;
}

function append(el, children) {
  for (const child of children) {
    if (child === null || child === undefined || child === false) continue;
    if (Array.isArray(child)) append(el, child);
    else el.append(child instanceof Node ? child : String(child));
  }
}

/** Sets text only when it differs, so steady refreshes don't touch the DOM. */
export function setText(el, text) {
  if (el.textContent !== text) el.textContent = text;
}

/** Writes attributes only when they differ: even an equal write costs a style pass. */
export function setClass(el, className) {
  if (el.className !== className) el.className = className;
}

export function setTitle(el, title) {
  if (el.title !== title) el.title = title;
}

export function setAttr(el, name, value) {
  if (el.getAttribute(name) !== value) el.setAttribute(name, value);
}

export function setHidden(el, hidden) {
  if (el.hidden !== hidden) el.hidden = hidden;
}

export function clear(el) {
  while (el.firstChild) el.firstChild.remove();
}
