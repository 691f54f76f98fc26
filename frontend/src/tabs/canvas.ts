// Canvas set-up shared by the two charts: a backing store of the displayed
// size times the device pixel ratio (crisp on high-density screens), drawing
// in displayed pixels, and the colours read from the design tokens at the
// moment of drawing so that a scheme change shows on the next draw.

export interface Surface {
  ctx: CanvasRenderingContext2D;
  width: number;
  height: number;
}

/** Sizes the canvas to its frame's width and the given height; null while hidden. */
export function prepare(canvas: HTMLCanvasElement, height: number): Surface | null {
  const width = Math.floor(canvas.parentElement?.clientWidth ?? canvas.clientWidth);
  if (width <= 0) return null;
  const ratio = window.devicePixelRatio || 1;
  canvas.style.width = `${width}px`;
  canvas.style.height = `${height}px`;
  canvas.width = Math.round(width * ratio);
  canvas.height = Math.round(height * ratio);
  const ctx = canvas.getContext('2d');
  if (!ctx) return null;
  ctx.setTransform(ratio, 0, 0, ratio, 0, 0);
  ctx.clearRect(0, 0, width, height);
  return { ctx, width, height };
}

/** The value of a design token on the root element. */
export function token(name: string): string {
  return getComputedStyle(document.documentElement).getPropertyValue(name).trim();
}

export function bodyFont(px: number): string {
  return `${px}px ${token('--font') || 'sans-serif'}`;
}

/** Pointer position in displayed pixels of the canvas. */
export function pointer(canvas: HTMLCanvasElement, e: MouseEvent): { x: number; y: number } {
  const r = canvas.getBoundingClientRect();
  return { x: e.clientX - r.left, y: e.clientY - r.top };
}
