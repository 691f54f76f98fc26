// The preview pane beside (or, in a narrow window, below) a result table: the
// focused row's picture large and, for a group or a pair, every copy side by
// side with its facts, the facts that differ between the copies highlighted
// and the keep/delete mark settable on each copy. Hidden or shown and its size
// are remembered on this computer, like the column widths.

import { api, type MediaAnswer, type MediaFacts } from './bridge';
import { dirOf, fmtSize, fmtStamp, fmtTaken, readable } from './format';
import { afterFrame, el } from './dom';
import { iconType, typeIconSvg } from './type-icon';

/** One copy shown in the pane. */
export interface PreviewCopy {
  path: string;
  /** Row position of the copy on the page, when it can be marked there. */
  row?: number;
  /** Marked for removal (its check box). */
  marked?: boolean;
  /** A word above the card ("indexed copy"). */
  label?: string;
  /** Where the file came from, shown instead of the folder it lies in now (a quarantined file). */
  origin?: string;
}

export interface PreviewItem {
  /** The focused file. */
  path: string;
  /** Every copy of its group or pair, the focused one included; empty for a lone file. */
  copies: PreviewCopy[];
}

interface Stored {
  hidden?: boolean;
  size?: Record<string, number>;
}

const STORE_KEY = 'dorvane.preview';
/** Wider than this, the pane stands beside the table. */
const WIDE = 1100;

function readStore(): Stored {
  try {
    const v = JSON.parse(localStorage.getItem(STORE_KEY) ?? '{}');
    return v !== null && typeof v === 'object' && !Array.isArray(v) ? v : {};
  } catch {
    return {};
  }
}
const store: Stored = readStore();
function writeStore(): void {
  try {
    localStorage.setItem(STORE_KEY, JSON.stringify(store));
  } catch {
    // Not kept: the pane opens as default next time.
  }
}

/** Previews already made, by side and path; the last few only (each up to 1600 px). */
const made = new Map<string, Promise<MediaAnswer>>();
const KEEP_PREVIEWS = 40;
let ticketNo = 0;

function fmtDuration(s: number): string {
  const t = Math.round(s);
  const m = Math.floor(t / 60);
  return `${m}:${String(t % 60).padStart(2, '0')}`;
}

/** The fact rows of a card: label, text. Texts are compared across copies. */
export function factRows(f: MediaFacts | undefined, path: string, origin?: string): [string, string][] {
  const rows: [string, string][] = [];
  if (f && f.Width > 0 && f.Height > 0) rows.push(['Dimensions', `${f.Width} × ${f.Height}`]);
  if (f && f.Duration > 0) rows.push(['Duration', fmtDuration(f.Duration)]);
  if (f) rows.push(['Size', fmtSize(f.Size)]);
  const taken = fmtTaken(f?.Taken);
  if (taken) rows.push(['Taken', taken]);
  if (f?.Camera) rows.push(['Camera', f.Camera]);
  if (f?.ModTime) rows.push(['Modified', fmtStamp(f.ModTime)]);
  if (origin !== undefined) rows.push(['Original folder', readable(origin)]);
  else rows.push(['Folder', readable(dirOf(path))]);
  return rows;
}

/** Which labels differ between the copies (a fact missing on one counts as different). */
export function differing(all: [string, string][][]): Set<string> {
  const out = new Set<string>();
  if (all.length < 2) return out;
  const labels = new Set(all.flatMap((r) => r.map(([l]) => l)));
  for (const l of labels) {
    const texts = all.map((r) => r.find(([k]) => k === l)?.[1] ?? '');
    if (texts.some((t) => t !== texts[0])) out.add(l);
  }
  return out;
}

export interface PaneOptions {
  key: string;
  /** The scrolling element of the table, which the pane is placed beside. */
  container: HTMLElement;
  /** Sets a copy's mark, as its check box does. */
  mark: (row: number, on: boolean) => void;
  /** What a set mark does ("delete" or "quarantine"). */
  markWord: () => string;
}

export class PreviewPane {
  readonly el: HTMLElement;
  private readonly body: HTMLElement;
  private readonly split: HTMLElement;
  private readonly opts: PaneOptions;
  private item: PreviewItem | null = null;
  private tickets: string[] = [];
  private shownKey = '';
  /** Counts the pane's fillings; a request deferred for an older one is not made. */
  private filling = 0;
  /** The split's inner width, as last observed. */
  private width = 0;
  /** The body's inner size, as last observed (0 while hidden). */
  private bodyW = 0;
  private bodyH = 0;

  constructor(opts: PaneOptions) {
    this.opts = opts;
    const box = opts.container;
    const split = document.createElement('div');
    split.className = 'pv-split';
    box.replaceWith(split);
    split.append(box);
    this.split = split;
    const pane = document.createElement('aside');
    pane.className = 'pv-pane';
    pane.setAttribute('aria-label', 'Preview');
    const handle = document.createElement('div');
    handle.className = 'pv-handle';
    handle.title = 'Drag to change the size of the preview';
    const head = document.createElement('div');
    head.className = 'pv-head';
    const title = document.createElement('span');
    title.className = 'pv-title';
    title.textContent = 'Preview';
    const hide = document.createElement('button');
    hide.type = 'button';
    hide.className = 'quiet pv-hide';
    hide.textContent = 'Hide';
    hide.addEventListener('click', () => this.setHidden(true));
    head.append(title, hide);
    const body = document.createElement('div');
    body.className = 'pv-body';
    pane.append(handle, head, body);
    split.append(pane);
    const show = document.createElement('button');
    show.type = 'button';
    show.className = 'quiet pv-show';
    show.textContent = 'Show preview';
    show.addEventListener('click', () => this.setHidden(false));
    split.append(show);
    this.el = pane;
    this.body = body;
    this.wireHandle(handle);
    this.width = split.clientWidth;
    this.layout();
    // The width comes from the observer, never read between two changes of
    // the table: reading it there would lay out a page of rows one more time.
    new ResizeObserver((entries) => {
      this.width = entries[entries.length - 1].contentRect.width;
      this.layout();
    }).observe(split);
    // The table arrives (and is built again) after the pane: its narrowest
    // width decides the side.
    new MutationObserver(() => this.layout()).observe(box, { childList: true });
    // The side of the pictures asked for, without a layout of the table's new rows.
    new ResizeObserver((entries) => {
      const b = entries[entries.length - 1].borderBoxSize?.[0];
      this.bodyW = b?.inlineSize ?? 0;
      this.bodyH = b?.blockSize ?? 0;
    }).observe(body);
    this.empty('Click a row to see its picture here.');
  }

  private sizeOf(): number | undefined {
    return store.size?.[this.opts.key + (this.split.classList.contains('pv-below') ? ':h' : ':w')];
  }

  private layout(): void {
    // Beside the table only where the table keeps every column whole next to
    // the pane; otherwise below it, where the table has the whole width.
    const table = this.opts.container.querySelector<HTMLElement>('table.rt');
    const least = Number(table?.dataset.minWidth) || 0;
    const besideSize = store.size?.[this.opts.key + ':w'] ?? 420;
    const width = this.width;
    const wide = width >= WIDE && width - besideSize >= least + 16;
    this.split.classList.toggle('pv-below', !wide);
    this.split.classList.toggle('pv-hidden', store.hidden === true);
    const size = this.sizeOf();
    this.el.style.flexBasis = size ? `${size}px` : '';
  }

  private wireHandle(handle: HTMLElement): void {
    handle.addEventListener('mousedown', (e) => {
      if (e.button !== 0) return;
      e.preventDefault();
      const below = this.split.classList.contains('pv-below');
      const start = below ? e.clientY : e.clientX;
      const r = this.el.getBoundingClientRect();
      const size0 = below ? r.height : r.width;
      const move = (m: MouseEvent) => {
        const d = (below ? m.clientY : m.clientX) - start;
        const size = Math.max(200, Math.min(1200, Math.round(size0 - d)));
        this.el.style.flexBasis = `${size}px`;
      };
      const up = () => {
        document.removeEventListener('mousemove', move);
        document.removeEventListener('mouseup', up);
        (store.size ??= {})[this.opts.key + (below ? ':h' : ':w')] = Math.round(
          below ? this.el.getBoundingClientRect().height : this.el.getBoundingClientRect().width,
        );
        writeStore();
        this.refresh(true);
      };
      document.addEventListener('mousemove', move);
      document.addEventListener('mouseup', up);
    });
  }

  setHidden(hidden: boolean): void {
    store.hidden = hidden;
    writeStore();
    this.layout();
    if (!hidden) this.refresh(true);
  }

  get hidden(): boolean {
    return store.hidden === true;
  }

  private empty(text: string): void {
    this.cancel();
    this.shownKey = '';
    this.filling++;
    const p = document.createElement('div');
    p.className = 'pv-empty';
    p.textContent = text;
    this.body.replaceChildren(p);
  }

  private cancel(): void {
    if (this.tickets.length > 0) api.CancelMedia(this.tickets).catch(() => {});
    this.tickets = [];
  }

  /** Shows an item (null empties the pane). Unchanged copies keep their pictures. */
  show(item: PreviewItem | null): void {
    this.item = item;
    if (!item) {
      this.empty('Click a row to see its picture here.');
      return;
    }
    this.refresh(false);
  }

  /** The pixel side a picture is asked in, by the pane's size and the number of cards. */
  private side(n: number): number {
    const w = this.bodyW || 480;
    const h = this.bodyH || 480;
    const per = Math.max(160, Math.floor((w - 16 * n) / n));
    const dpr = window.devicePixelRatio || 1;
    return Math.min(1600, Math.round(Math.max(per, Math.min(h, per)) * dpr));
  }

  private refresh(force: boolean): void {
    const item = this.item;
    if (!item || this.hidden) return;
    const copies = item.copies.length > 0 ? item.copies : [{ path: item.path }];
    const key = copies.map((c) => c.path).join('\u0000');
    if (!force && key === this.shownKey) {
      this.updateMarks(copies);
      return;
    }
    this.cancel();
    this.shownKey = key;
    const filling = ++this.filling;
    const grid = document.createElement('div');
    grid.className = 'pv-cards' + (copies.length > 1 ? ' pv-many' : '');
    const cards = copies.map((c) => this.card(c, c.path === item.path, copies.length > 1));
    grid.append(...cards);
    this.body.replaceChildren(grid);
    const facts: [string, string][][] = copies.map((c) => factRows(undefined, c.path, c.origin));
    const settle = () => {
      const diff = differing(facts);
      cards.forEach((card, i) => this.fillFacts(card, facts[i], diff));
    };
    settle();
    // Asked once this frame is drawn: a page turn shows its rows first, and a
    // focus that moves on meanwhile (arrow keys held) asks for nothing.
    afterFrame(() => this.ask(filling, key, copies, cards, facts, settle));
  }

  private ask(
    filling: number,
    key: string,
    copies: PreviewCopy[],
    cards: HTMLElement[],
    facts: [string, string][][],
    settle: () => void,
  ): void {
    if (filling !== this.filling || this.hidden) return;
    const side = this.side(copies.length);
    copies.forEach((c, i) => {
      const ticket = `p${++ticketNo}`;
      this.tickets.push(ticket);
      const mk = `${side}\u0000${c.path}`;
      let answer = made.get(mk);
      if (answer) {
        made.delete(mk);
      } else {
        answer = api.GetPreview(c.path, side, ticket);
        const asked = answer;
        // A failed or cancelled request is asked again next time.
        answer.catch(() => {
          if (made.get(mk) === asked) made.delete(mk);
        });
      }
      made.set(mk, answer);
      if (made.size > KEEP_PREVIEWS) made.delete(made.keys().next().value as string);
      answer.then(
        (a) => {
          if (a.Kind === 'stopped') {
            // Asked again the next time this picture is shown.
            if (made.get(mk) === answer) made.delete(mk);
            return;
          }
          if (this.shownKey !== key) return;
          this.fillPicture(cards[i], a);
          facts[i] = factRows(a.Facts, c.path, c.origin);
          settle();
        },
        (e: unknown) => {
          if (this.shownKey !== key) return;
          this.fillPicture(cards[i], null, e instanceof Error ? e.message : String(e));
        },
      );
    });
  }

  private card(c: PreviewCopy, focused: boolean, many: boolean): HTMLElement {
    const card = document.createElement('figure');
    card.className = 'pv-card' + (focused && many ? ' pv-focused' : '');
    card.setAttribute('data-path', c.path);
    if (c.label) {
      const l = document.createElement('div');
      l.className = 'pv-label';
      l.textContent = c.label;
      card.append(l);
    }
    const pic = document.createElement('div');
    pic.className = 'pv-pic pv-loading';
    pic.textContent = 'Loading…';
    card.append(pic);
    const cap = document.createElement('figcaption');
    const name = document.createElement('div');
    name.className = 'pv-name';
    const base = c.path.split(/[\\/]/).pop() ?? c.path;
    name.textContent = readable(base);
    name.title = readable(c.path);
    cap.append(name);
    const dl = document.createElement('dl');
    dl.className = 'pv-facts';
    cap.append(dl);
    if (c.row !== undefined) {
      const mark = document.createElement('button');
      mark.type = 'button';
      mark.className = 'pv-mark';
      const row = c.row;
      mark.addEventListener('click', () => {
        const on = mark.getAttribute('aria-pressed') !== 'true';
        this.opts.mark(row, on);
      });
      cap.append(mark);
      this.setMark(mark, c.marked === true);
    }
    card.append(cap);
    return card;
  }

  private setMark(b: HTMLButtonElement, on: boolean): void {
    b.setAttribute('aria-pressed', on ? 'true' : 'false');
    b.classList.toggle('on', on);
    b.textContent = on ? `Marked: ${this.opts.markWord()}` : 'Keep';
    b.title = on ? 'Click to keep this copy' : `Click to mark this copy (${this.opts.markWord()})`;
  }

  private updateMarks(copies: PreviewCopy[]): void {
    const cards = this.body.querySelectorAll<HTMLElement>('.pv-card');
    copies.forEach((c, i) => {
      const b = cards[i]?.querySelector<HTMLButtonElement>('.pv-mark');
      if (b) this.setMark(b, c.marked === true);
    });
  }

  private fillPicture(card: HTMLElement, a: MediaAnswer | null, failure?: string): void {
    const pic = card.querySelector<HTMLElement>('.pv-pic');
    if (!pic) return;
    pic.classList.remove('pv-loading');
    if (a && a.Data) {
      const img = document.createElement('img');
      img.src = a.Data;
      img.alt = readable(card.getAttribute('data-path') ?? '');
      pic.replaceChildren(img);
      return;
    }
    pic.classList.add('pv-none');
    const why = a?.Error || failure || (a?.Facts?.Kind === 'other' ? 'No picture for this type of file' : 'No picture');
    const type = iconType(card.getAttribute('data-path') ?? '', a?.Facts?.Kind ?? '');
    pic.innerHTML = typeIconSvg(type, 56);
    pic.append(el('span', 'pv-why', readable(why.charAt(0).toUpperCase() + why.slice(1))));
  }

  private fillFacts(card: HTMLElement, rows: [string, string][], diff: Set<string>): void {
    const dl = card.querySelector('.pv-facts');
    if (!dl) return;
    const parts: HTMLElement[] = [];
    for (const [label, text] of rows) {
      const dt = document.createElement('dt');
      dt.textContent = label;
      const dd = document.createElement('dd');
      dd.textContent = text;
      // A folder is long: it takes the card's whole width below its label.
      if (label === 'Folder' || label === 'Original folder') {
        dt.classList.add('pv-wide');
        dd.classList.add('pv-wide');
      }
      if (diff.has(label)) {
        dt.classList.add('pv-diff');
        dd.classList.add('pv-diff');
        dd.title = 'Differs between the copies';
      }
      parts.push(dt, dd);
    }
    dl.replaceChildren(...parts);
  }
}
