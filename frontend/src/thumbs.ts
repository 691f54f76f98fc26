// The thumbnail column of the result tables. A cell is asked for only while
// it is on screen: an IntersectionObserver starts the request when the row
// scrolls in and cancels it (CancelMedia) when the row leaves before the
// answer came. A few requests run at once, so a long fast scroll never queues
// thousands of decodes, and answers are kept for the session by path.
//
// Nothing of this runs in the frame that shows a new page: requests start
// once that frame is drawn (the back end's decodes would take the processor
// from it), and answers go into their cells together, once per frame.

import { api, type MediaAnswer } from './bridge';
import { afterFrame } from './dom';
import { esc } from './format';
import { ICON_LABEL, iconType, typeIconSvg } from './type-icon';

/** Requests in flight at once; the backend decodes two at a time. */
const PARALLEL = 4;
/** Answers kept in memory (each a small JPEG). */
const KEEP = 600;

const answers = new Map<string, MediaAnswer>();
const waiting: HTMLElement[] = [];
const running = new Map<HTMLElement, string>(); // cell -> ticket
let ticketNo = 0;
let observer: IntersectionObserver | null = null;
const observed = new Set<HTMLElement>();

/** A thumbnail cell for the file at `path`. */
export function thumbCell(path: string): string {
  return `<td class="thumb" data-thumb="${esc(path)}"><span class="thumb-box" aria-hidden="true"></span></td>`;
}

function remember(path: string, a: MediaAnswer): void {
  answers.delete(path);
  answers.set(path, a);
  if (answers.size > KEEP) answers.delete(answers.keys().next().value as string);
}

/** The answer for `path` when it has been asked already. */
export function knownAnswer(path: string): MediaAnswer | undefined {
  return answers.get(path);
}

/** The type's icon for a file without a picture; `why` goes to its title. */
function placeholder(box: HTMLElement, path: string, a: MediaAnswer | null, why: string): void {
  const type = iconType(path, a?.Facts?.Kind ?? '');
  box.className = `thumb-box thumb-none thumb-${type}`;
  box.innerHTML = typeIconSvg(type, 20);
  box.title = why ? `${ICON_LABEL[type]}: ${why}` : ICON_LABEL[type];
}

let pumpAsked = false;
/** Starts the waiting requests once the next frame is drawn (once, however often asked). */
function pumpAfterFrame(): void {
  if (pumpAsked) return;
  pumpAsked = true;
  afterFrame(() => {
    pumpAsked = false;
    pump();
  });
}

const toFill: [HTMLElement, MediaAnswer | null, string | undefined][] = [];
/** Puts an answer into its cell with the others of the same frame. */
function fillSoon(cell: HTMLElement, a: MediaAnswer | null, failure?: string): void {
  if (toFill.push([cell, a, failure]) > 1) return;
  requestAnimationFrame(() => {
    for (const [c, x, why] of toFill.splice(0)) if (c.isConnected) fill(c, x, why);
  });
}

function fill(cell: HTMLElement, a: MediaAnswer | null, failure?: string): void {
  const box = cell.querySelector<HTMLElement>('.thumb-box');
  if (!box) return;
  cell.setAttribute('data-state', 'done');
  if (a && a.Data) {
    const img = document.createElement('img');
    img.src = a.Data;
    img.alt = '';
    img.decoding = 'async';
    box.replaceChildren(img);
    box.className = 'thumb-box' + (a.Facts?.Kind === 'video' ? ' thumb-video' : '');
    return;
  }
  placeholder(box, cell.getAttribute('data-thumb') ?? '', a, a?.Error || failure || (a?.Facts?.Kind === 'other' ? 'no picture for this type' : ''));
  if (a?.Facts?.Kind === 'other') box.classList.add('thumb-other');
}

function pump(): void {
  while (running.size < PARALLEL && waiting.length > 0) {
    const cell = waiting.shift()!;
    if (!cell.isConnected) continue;
    const path = cell.getAttribute('data-thumb') ?? '';
    const known = answers.get(path);
    if (known) {
      fill(cell, known);
      continue;
    }
    const ticket = `t${++ticketNo}`;
    running.set(cell, ticket);
    cell.setAttribute('data-state', 'loading');
    api.GetThumbnail(path, ticket).then(
      (a) => {
        // A cancelled request is asked again when the row comes back.
        if (a.Kind === 'stopped') {
          cell.removeAttribute('data-state');
          return;
        }
        remember(path, a);
        fillSoon(cell, a);
      },
      (e: unknown) => fillSoon(cell, null, e instanceof Error ? e.message : String(e)),
    ).finally(() => {
      running.delete(cell);
      pump();
    });
  }
}

function onSeen(entries: IntersectionObserverEntry[]): void {
  const gone: string[] = [];
  for (const e of entries) {
    const cell = e.target as HTMLElement;
    if (e.isIntersecting) {
      if (cell.getAttribute('data-state') === 'done' || running.has(cell)) continue;
      const known = answers.get(cell.getAttribute('data-thumb') ?? '');
      if (known) fill(cell, known);
      else if (!waiting.includes(cell)) waiting.push(cell);
    } else {
      const at = waiting.indexOf(cell);
      if (at >= 0) waiting.splice(at, 1);
      const ticket = running.get(cell);
      if (ticket) gone.push(ticket);
    }
  }
  if (gone.length > 0) api.CancelMedia(gone).catch(() => {});
  pumpAfterFrame();
}

/**
 * Watches the thumbnail cells below `root` (called after a table was built).
 * Cells of the previous rendering are dropped, and their requests cancelled.
 */
export function watchThumbs(root: HTMLElement): void {
  observer ??= new IntersectionObserver(onSeen, { rootMargin: '120px 0px' });
  const stale: string[] = [];
  for (const [cell, ticket] of running) if (!cell.isConnected) stale.push(ticket);
  for (let i = waiting.length - 1; i >= 0; i--) if (!waiting[i].isConnected) waiting.splice(i, 1);
  if (stale.length > 0) api.CancelMedia(stale).catch(() => {});
  for (const cell of observed) {
    if (cell.isConnected) continue;
    observer.unobserve(cell);
    observed.delete(cell);
  }
  for (const cell of root.querySelectorAll<HTMLElement>('td.thumb[data-thumb]')) {
    const known = answers.get(cell.getAttribute('data-thumb') ?? '');
    if (known) fill(cell, known);
    else {
      observer.observe(cell);
      observed.add(cell);
    }
  }
}

/** Cancels everything asked (the tab changed). */
export function dropThumbRequests(): void {
  waiting.length = 0;
  const tickets = [...running.values()];
  if (tickets.length > 0) api.CancelMedia(tickets).catch(() => {});
}
