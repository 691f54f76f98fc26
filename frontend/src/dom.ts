// Small DOM helpers.

export function $(id: string): HTMLElement | null {
  return document.getElementById(id);
}

/** Creates an element with a class and plain-text content. */
export function el<K extends keyof HTMLElementTagNameMap>(
  tag: K,
  className?: string,
  text?: string,
): HTMLElementTagNameMap[K] {
  const e = document.createElement(tag);
  if (className) e.className = className;
  if (text !== undefined) e.textContent = text;
  return e;
}
