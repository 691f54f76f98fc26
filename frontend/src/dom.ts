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

/**
 * Runs fn once the frame after this one has begun, so that the frame showing
 * the current changes is drawn first and work the page can wait for (asking
 * the back end for pictures) does not delay it.
 */
export function afterFrame(fn: () => void): void {
  requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(fn, 0)));
}
