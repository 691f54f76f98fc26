// The one result table of the page: column widths that the user drags and
// that are remembered on this computer, the header row, the empty sentence,
// and the delegated check-box and header clicks. Compare folder, DB
// duplicates and Search all render through `ResultTable`; only one page of
// rows is ever turned into markup, in one piece.

import { esc, readable } from './format';
import { PreviewPane, type PreviewItem } from './preview';
import { RowNav, type RowActions } from './rows';
import { watchThumbs } from './thumbs';

export type TableKey = 'compare' | 'dbdupes' | 'search' | 'quarantine' | 'similar';

/** A fixed column (`w` px, no handle) or a resizable one (`frac` of the free width). */
export type Column =
  | { k: string; w: number; label?: string }
  | { k: string; label: string; frac: number; min?: number; right?: boolean; sort?: string };

export type Widths = Record<string, number>;

const STORE_KEY = 'dorvane.columnWidths';
const DEFAULT_MIN = 60;

function isFixed(c: Column): c is { k: string; w: number; label?: string } {
  return 'w' in c;
}

function minOf(c: Column): number {
  return isFixed(c) ? c.w : c.min ?? DEFAULT_MIN;
}

/**
 * Pixel widths of the columns, in order. Columns with a stored width keep it
 * (never below their minimum); the others start at their minimum and share
 * what is left of the container by their `frac`.
 */
export function columnWidths(cols: Column[], clientWidth: number | undefined, stored?: Widths): number[] {
  const avail = Math.max(560, (clientWidth || 1000) - 2);
  const fixed = cols.reduce((s, c) => s + (isFixed(c) ? c.w : 0), 0);
  const free = Math.max(320, avail - fixed);
  const has = (c: Column) => stored !== undefined && typeof stored[c.k] === 'number' && Number.isFinite(stored[c.k]);
  let used = 0;
  let fracSum = 0;
  for (const c of cols) {
    if (isFixed(c)) continue;
    used += has(c) ? Math.max(minOf(c), stored![c.k]) : minOf(c);
    if (!has(c)) fracSum += c.frac;
  }
  const rest = Math.max(0, free - used);
  if (fracSum === 0) fracSum = 1;
  return cols.map((c) => {
    if (isFixed(c)) return c.w;
    if (has(c)) return Math.max(minOf(c), stored![c.k]);
    return minOf(c) + Math.floor((rest * c.frac) / fracSum);
  });
}

// ------------------------------------------------------------ stored widths

type Store = Record<string, Widths>;

function readStore(): Store {
  try {
    const v = JSON.parse(localStorage.getItem(STORE_KEY) ?? '{}');
    return v !== null && typeof v === 'object' && !Array.isArray(v) ? v : {};
  } catch {
    return {};
  }
}

/** The widths the user set, by table key and column key; read once at load. */
export const colStore: Store = readStore();

function writeStore(): void {
  try {
    localStorage.setItem(STORE_KEY, JSON.stringify(colStore));
  } catch {
    // A full or forbidden storage only means the widths are not kept.
  }
}

/** Re-renders a table, by key; used after a width reset. */
export const tableRenderers: Partial<Record<TableKey, () => void>> = {};

// ------------------------------------------------------------ markup

/**
 * The opening of a table: `<table>`, its column group and header row. The
 * caller appends `<tbody>` rows and `</tbody></table>`.
 */
export function tableStart(
  key: TableKey,
  cols: Column[],
  container: HTMLElement | null,
  extraClass?: string,
  headCell?: (c: Column) => string,
): string {
  const widths = columnWidths(cols, container?.clientWidth, colStore[key]);
  const total = widths.reduce((a, b) => a + b, 0);
  // The narrowest the table gets without cutting a column, for the preview
  // pane to decide whether it fits beside it.
  const least = cols.reduce((a, c) => a + minOf(c), 0);
  let h = `<table class="rt${extraClass ? ' ' + esc(extraClass) : ''}" data-key="${key}" data-min-width="${least}" style="width:${total}px"><colgroup>`;
  cols.forEach((c, i) => {
    h += `<col data-k="${esc(c.k)}" style="width:${widths[i]}px">`;
  });
  h += '</colgroup><thead><tr>';
  for (const c of cols) {
    const fixed = isFixed(c);
    const cls = ['c-' + c.k];
    if (!fixed && c.right) cls.push('right');
    if (!fixed && c.sort) cls.push('sortable');
    const sort = !fixed && c.sort ? ` data-sort="${esc(c.sort)}" tabindex="0" aria-sort="none"` : '';
    const min = fixed ? DEFAULT_MIN : c.min ?? DEFAULT_MIN;
    const content = headCell ? headCell(c) : esc(c.label ?? '');
    const handle = fixed
      ? ''
      : '<span class="col-resize" title="Drag to change the width, double-click to reset" aria-hidden="true"></span>';
    h += `<th class="${cls.join(' ')}" data-k="${esc(c.k)}" data-min="${min}"${sort}><span class="th-label">${content}</span>${handle}</th>`;
  }
  return h + '</tr></thead>';
}

/** Attribute-safe, readable text of a name or path (lone surrogates shown as U+FFFD). */
export function cellText(v: unknown): string {
  return esc(readable(v));
}

/** A check-box cell; `i` is the row's position on the page. */
export function chkCell(i: number, checked: boolean, label: string, disabled = false): string {
  return (
    `<td class="chk"><input type="checkbox" data-i="${i}"${checked ? ' checked' : ''}${disabled ? ' disabled' : ''}` +
    ` aria-label="${cellText(label)}"></td>`
  );
}

/** A text cell cut with an ellipsis; the full text as its tooltip when one is given. */
export function textCell(cls: string, text: string, title?: string): string {
  const t = title === undefined ? '' : ` title="${cellText(title)}"`;
  return `<td class="${cls}"${t}>${cellText(text)}</td>`;
}

// ------------------------------------------------------------ dragging

interface Drag {
  table: HTMLTableElement;
  key: string;
  col: string;
  x0: number;
  min: number;
  w0: number;
  tw0: number;
  colEl: HTMLTableColElement;
}

let drag: Drag | null = null;
let suppressHeaderClick = false;

function onHandleDown(e: MouseEvent): void {
  if (e.button !== 0) return;
  const h = (e.target as Element | null)?.closest?.('.col-resize');
  if (!h) return;
  const th = h.closest('th');
  const table = h.closest('table') as HTMLTableElement | null;
  const k = th?.getAttribute('data-k');
  const key = table?.getAttribute('data-key');
  const colEl = table?.querySelector<HTMLTableColElement>(`col[data-k="${CSS.escape(k ?? '')}"]`);
  if (!th || !table || !k || !key || !colEl) return;
  e.preventDefault();
  e.stopPropagation();
  const min = Number(th.getAttribute('data-min'));
  drag = {
    table,
    key,
    col: k,
    x0: e.clientX,
    min: Number.isFinite(min) && min > 0 ? min : 50,
    w0: colEl.getBoundingClientRect().width || parseFloat(colEl.style.width) || 0,
    tw0: table.getBoundingClientRect().width || parseFloat(table.style.width) || 0,
    colEl,
  };
  h.classList.add('dragging');
  document.documentElement.classList.add('col-resizing');
}

function onMove(e: MouseEvent): void {
  if (!drag) return;
  const w = Math.max(drag.min, Math.round(drag.w0 + e.clientX - drag.x0));
  drag.colEl.style.width = `${w}px`;
  // The other columns keep their widths: the table grows or shrinks instead.
  drag.table.style.width = `${drag.tw0 + (w - drag.w0)}px`;
}

function onUp(): void {
  if (!drag) return;
  const d = drag;
  drag = null;
  document.documentElement.classList.remove('col-resizing');
  d.table.querySelector('.col-resize.dragging')?.classList.remove('dragging');
  (colStore[d.key] ??= {})[d.col] = Math.round(parseFloat(d.colEl.style.width) || d.w0);
  writeStore();
  // The click that ends the drag must not sort the column under the mouse.
  suppressHeaderClick = true;
  setTimeout(() => (suppressHeaderClick = false), 0);
}

function onHandleDblClick(e: MouseEvent): void {
  const h = (e.target as Element | null)?.closest?.('.col-resize');
  if (!h) return;
  e.preventDefault();
  e.stopPropagation();
  const key = h.closest('table')?.getAttribute('data-key') as TableKey | null;
  const k = h.closest('th')?.getAttribute('data-k');
  if (!key || !k) return;
  const widths = colStore[key];
  if (widths && k in widths) {
    delete widths[k];
    writeStore();
  }
  tableRenderers[key]?.();
}

let installed = false;

/** Installs the document-wide drag handling once. */
export function initTables(): void {
  if (installed) return;
  installed = true;
  document.addEventListener('mousedown', onHandleDown, true);
  document.addEventListener('mousemove', onMove);
  document.addEventListener('mouseup', onUp);
  document.addEventListener('dblclick', onHandleDblClick, true);
}

// ------------------------------------------------------------ the component

export interface ResultTableOptions {
  key: TableKey;
  /** Id of the scrolling element that holds the table or the empty sentence. */
  containerId: string;
  /** Renders the whole table again (registered for width resets). */
  render: () => void;
  /** A row's check box changed; `i` is the row's position on the page. */
  onToggle?: (i: number, checked: boolean, row: HTMLTableRowElement) => void;
  /** A sortable header was clicked (not its handle, not the end of a drag). */
  onSort?: (sortKey: string) => void;
  /** The column sorted by and its direction, announced with aria-sort. */
  sorted?: () => { key: string; dir: 'ascending' | 'descending' } | null;
  /** Focus, keys and the context menu of the rows (rows.ts). */
  rows?: RowActions;
  /** What the preview pane shows for row i; without it there is no pane. */
  preview?: (i: number) => PreviewItem | null;
  /** What a set mark does, for the pane's mark buttons. */
  markWord?: () => string;
}

/**
 * A result list: `show` puts one page of rows under the header, `empty` puts
 * the tab's sentence in place of the table. Rows carry their check box as
 * `chkCell(i, …)`; the component reports changes by that position.
 */
export class ResultTable {
  readonly key: TableKey;
  private readonly opts: ResultTableOptions;
  private wired = false;
  private nav: RowNav | null = null;
  private pane: PreviewPane | null = null;

  constructor(opts: ResultTableOptions) {
    this.key = opts.key;
    this.opts = opts;
    tableRenderers[opts.key] = opts.render;
    initTables();
  }

  container(): HTMLElement | null {
    return document.getElementById(this.opts.containerId);
  }

  private wire(box: HTMLElement): void {
    if (this.wired) return;
    this.wired = true;
    box.addEventListener('change', (e) => {
      const t = e.target as HTMLInputElement;
      if (t.type !== 'checkbox' || !t.hasAttribute('data-i')) return;
      const row = t.closest('tr') as HTMLTableRowElement;
      this.opts.onToggle?.(Number(t.getAttribute('data-i')), t.checked, row);
      // A tab that does not build the table anew still shows the mark in the pane.
      const f = this.nav?.focus ?? null;
      if (f !== null && row.isConnected) this.pane?.show(this.opts.preview?.(f) ?? null);
    });
    box.addEventListener('click', (e) => {
      const th = (e.target as Element).closest('th[data-sort]');
      if (!th || (e.target as Element).closest('.col-resize') || suppressHeaderClick) return;
      this.opts.onSort?.(th.getAttribute('data-sort')!);
    });
    box.addEventListener('keydown', (e) => {
      const th = (e.target as Element).closest('th[data-sort]');
      if (!th || (e.key !== 'Enter' && e.key !== ' ')) return;
      e.preventDefault();
      const k = th.getAttribute('data-sort')!;
      this.opts.onSort?.(k);
      // The header was built anew: the keyboard stays on it.
      this.container()?.querySelector<HTMLElement>(`th[data-sort="${CSS.escape(k)}"]`)?.focus();
    });
    box.addEventListener('preview-open', (e) => {
      if (!this.pane) return;
      e.preventDefault(); // taken: the file is shown here
      const path = (e as CustomEvent<string>).detail;
      const b = (e.target as Element).closest('tr')?.querySelector<HTMLInputElement>('input[type="checkbox"][data-i]');
      const i = b ? Number(b.getAttribute('data-i')) : null;
      if (i !== null && this.opts.preview?.(i)?.path === path) this.previewRow(i);
      else {
        if (this.pane?.hidden) this.pane.setHidden(false);
        this.pane?.show({ path, copies: [] });
      }
    });
    const preview = this.opts.preview;
    if (preview) {
      this.pane = new PreviewPane({
        key: this.key,
        container: box,
        mark: (row, on) => this.nav?.set(row, on),
        markWord: this.opts.markWord ?? (() => 'delete'),
      });
    }
    if (this.opts.rows || preview) {
      const acts = this.opts.rows ?? {};
      this.nav = new RowNav(box, {
        ...acts,
        onFocus: (i) => {
          acts.onFocus?.(i);
          this.pane?.show(i === null ? null : preview?.(i) ?? null);
        },
        onPreview: (i) => {
          if (this.pane?.hidden) this.pane.setHidden(false);
          this.pane?.show(preview?.(i) ?? null);
          acts.onPreview?.(i);
        },
      });
    }
  }

  /** Shows row i in the preview pane (the Open button in browser mode). */
  previewRow(i: number): void {
    this.nav?.moveTo(i);
    if (this.pane?.hidden) this.pane.setHidden(false);
    this.pane?.show(this.opts.preview?.(i) ?? null);
  }

  /** After a build: thumbnails, the focused row, the pane's marks, aria-sort. */
  private settle(box: HTMLElement): void {
    watchThumbs(box);
    this.nav?.restore();
    const f = this.nav?.focus ?? null;
    this.pane?.show(f === null ? null : this.opts.preview?.(f) ?? null);
    const s = this.opts.sorted?.();
    if (s) box.querySelector(`th[data-sort="${CSS.escape(s.key)}"]`)?.setAttribute('aria-sort', s.dir);
  }

  /** Builds the table: columns, header and the given body rows. */
  show(cols: Column[], rows: string, extraClass?: string, headCell?: (c: Column) => string): void {
    const box = this.container();
    if (!box) return;
    this.wire(box);
    box.innerHTML = tableStart(this.key, cols, box, extraClass, headCell) + '<tbody>' + rows + '</tbody></table>';
    this.settle(box);
  }

  /** The centred sentence that stands for an empty list. */
  empty(text: string): void {
    const box = this.container();
    if (!box) return;
    this.wire(box);
    box.replaceChildren();
    const p = document.createElement('div');
    p.className = 'rt-empty';
    p.textContent = text;
    box.append(p);
    this.nav?.moveTo(null, false);
  }

  scrollTop(): void {
    const box = this.container();
    if (box) box.scrollTop = 0;
  }
}
