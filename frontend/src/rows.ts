// Rows driven like a desktop program's list: a click focuses a row, Space
// marks it, Shift extends a range, Ctrl/Cmd+A marks the rows shown, arrows and
// Page Up/Down move the focus, Enter previews, Delete starts the removal, and
// the context menu (right click, the Menu key, Shift+F10) offers the row's
// actions. Rows are the table rows that hold a check box `data-i`; marks go
// through that check box, so every mark takes the tab's own path.

import { api } from './bridge';
import { message } from './dialog';
import { errText } from './format';
import { desktopPickers } from './pick';

export interface RowActions {
  /** The path of the file in row i. */
  pathOf?: (i: number) => string | undefined;
  /** Rows (positions) of the other copies of row i's group; none for a lone file. */
  groupOf?: (i: number) => number[];
  /** The focus moved to row i (null: no row). */
  onFocus?: (i: number | null) => void;
  /** Enter, or Preview in the menu. */
  onPreview?: (i: number) => void;
  /** Id of the button whose removal Delete starts. */
  deleteButtonId?: string;
}

/** The check box of row i below box. */
function boxOf(root: HTMLElement, i: number): HTMLInputElement | null {
  return root.querySelector<HTMLInputElement>(`tbody input[type="checkbox"][data-i="${i}"]`);
}

/** Row positions in the order shown. */
export function rowOrder(root: HTMLElement): number[] {
  return [...root.querySelectorAll<HTMLInputElement>('tbody input[type="checkbox"][data-i]')].map((b) =>
    Number(b.getAttribute('data-i')),
  );
}

/** The positions from a to b in the order shown, both included. */
export function rangeOf(order: number[], a: number, b: number): number[] {
  const ia = order.indexOf(a);
  const ib = order.indexOf(b);
  if (ia < 0 || ib < 0) return ib >= 0 ? [b] : [];
  return order.slice(Math.min(ia, ib), Math.max(ia, ib) + 1);
}

let menu: HTMLElement | null = null;
let menuCloser = false;

function closeMenu(): void {
  menu?.remove();
  menu = null;
}

export class RowNav {
  focus: number | null = null;
  private anchor: number | null = null;
  private readonly root: HTMLElement;
  private readonly acts: RowActions;

  constructor(root: HTMLElement, acts: RowActions) {
    this.root = root;
    this.acts = acts;
    root.tabIndex = 0;
    root.classList.add('rows-nav');
    root.addEventListener('click', (e) => this.onClick(e));
    root.addEventListener('keydown', (e) => this.onKey(e));
    root.addEventListener('contextmenu', (e) => this.onMenu(e));
    if (!menuCloser) {
      menuCloser = true;
      document.addEventListener('mousedown', (e) => {
        if (menu && !menu.contains(e.target as Node)) closeMenu();
      });
    }
  }

  /** Marks row i (on or off) through its check box; false when it cannot be. */
  set(i: number, on: boolean): boolean {
    const b = boxOf(this.root, i);
    if (!b || b.disabled) return false;
    if (b.checked !== on) b.click();
    return true;
  }

  private checked(i: number): boolean {
    return boxOf(this.root, i)?.checked === true;
  }

  /** Puts the focus mark on row i again after the table was built anew. */
  restore(): void {
    const order = rowOrder(this.root);
    if (this.focus !== null && !order.includes(this.focus)) this.focus = null;
    this.paint(false);
  }

  private paint(scroll: boolean): void {
    for (const tr of this.root.querySelectorAll('tr.focus')) {
      tr.classList.remove('focus');
      tr.removeAttribute('aria-current');
    }
    if (this.focus === null) return;
    const tr = boxOf(this.root, this.focus)?.closest('tr');
    if (!tr) return;
    tr.classList.add('focus');
    tr.setAttribute('aria-current', 'true');
    if (scroll) tr.scrollIntoView({ block: 'nearest' });
  }

  moveTo(i: number | null, scroll = true): void {
    const changed = i !== this.focus;
    this.focus = i;
    this.paint(scroll);
    if (changed) this.acts.onFocus?.(i);
  }

  private onClick(e: MouseEvent): void {
    const t = e.target as Element;
    const tr = t.closest('tbody tr');
    const b = tr?.querySelector<HTMLInputElement>('input[type="checkbox"][data-i]');
    if (!tr || !b) return;
    const i = Number(b.getAttribute('data-i'));
    // Buttons and the check box keep their own meaning; the row still takes the focus.
    const own = t.closest('button, a, input, select, td.chk');
    if (!own && e.shiftKey && this.anchor !== null) {
      const range = rangeOf(rowOrder(this.root), this.anchor, i);
      for (const r of range) this.set(r, true);
    } else if (!own && (e.ctrlKey || e.metaKey)) {
      this.set(i, !this.checked(i));
      this.anchor = i;
    } else if (!e.shiftKey) {
      this.anchor = i;
    }
    this.moveTo(i, false);
    if (!own) this.root.focus({ preventScroll: true });
  }

  private step(by: number): number | null {
    const order = rowOrder(this.root);
    if (order.length === 0) return null;
    const at = this.focus === null ? -1 : order.indexOf(this.focus);
    if (at < 0) return order[by < 0 ? order.length - 1 : 0];
    return order[Math.max(0, Math.min(order.length - 1, at + by))];
  }

  private pageRows(): number {
    const tr = this.root.querySelector('tbody tr');
    const h = tr?.getBoundingClientRect().height || 32;
    return Math.max(1, Math.floor(this.root.clientHeight / h) - 1);
  }

  private onKey(e: KeyboardEvent): void {
    if (menu && e.key === 'Escape') {
      closeMenu();
      return;
    }
    const t = e.target as Element;
    // The check box toggles itself on Space.
    if (t instanceof HTMLInputElement && t.type === 'checkbox' && e.key === ' ') return;
    // Keys typed into a field or on a button of the table keep their meaning.
    if (t !== this.root && t.closest('input:not([type="checkbox"]), select, textarea, button, th')) return;
    const ctrl = e.ctrlKey || e.metaKey;
    let next: number | null | undefined;
    switch (e.key) {
      case 'ArrowDown': next = this.step(1); break;
      case 'ArrowUp': next = this.step(-1); break;
      case 'PageDown': next = this.step(this.pageRows()); break;
      case 'PageUp': next = this.step(-this.pageRows()); break;
      case 'Home': next = this.step(-1e9); break;
      case 'End': next = this.step(1e9); break;
      case ' ':
        if (this.focus === null) next = this.step(1);
        else {
          this.set(this.focus, !this.checked(this.focus));
          this.anchor = this.focus;
        }
        break;
      case 'a':
      case 'A':
        if (!ctrl) return;
        for (const r of rowOrder(this.root)) this.set(r, true);
        break;
      case 'Enter':
        if (this.focus !== null) this.acts.onPreview?.(this.focus);
        break;
      case 'Delete': {
        const b = this.acts.deleteButtonId ? document.getElementById(this.acts.deleteButtonId) : null;
        if (b instanceof HTMLButtonElement && !b.disabled && !b.hidden) b.click();
        break;
      }
      case 'ContextMenu':
        this.openMenu(null);
        break;
      case 'F10':
        if (!e.shiftKey) return;
        this.openMenu(null);
        break;
      default:
        return;
    }
    e.preventDefault();
    if (next === undefined || next === null) return;
    if (e.shiftKey) {
      this.anchor ??= this.focus ?? next;
      for (const r of rangeOf(rowOrder(this.root), this.anchor, next)) this.set(r, true);
    } else {
      this.anchor = next;
    }
    this.moveTo(next);
  }

  private onMenu(e: MouseEvent): void {
    const b = (e.target as Element).closest('tbody tr')?.querySelector<HTMLInputElement>('input[type="checkbox"][data-i]');
    if (!b) return;
    e.preventDefault();
    this.moveTo(Number(b.getAttribute('data-i')), false);
    this.openMenu({ x: e.clientX, y: e.clientY });
  }

  private openMenu(at: { x: number; y: number } | null): void {
    closeMenu();
    const i = this.focus;
    if (i === null) return;
    const path = this.acts.pathOf?.(i) ?? '';
    const group = this.acts.groupOf?.(i) ?? [];
    const m = document.createElement('div');
    m.className = 'ctx-menu';
    m.setAttribute('role', 'menu');
    const item = (label: string, run: () => void) => {
      const b = document.createElement('button');
      b.type = 'button';
      b.setAttribute('role', 'menuitem');
      b.textContent = label;
      b.addEventListener('click', () => {
        closeMenu();
        run();
        this.root.focus({ preventScroll: true });
      });
      m.append(b);
      return b;
    };
    const whenDesktop = [
      item('Open', () => api.OpenFile(path).catch(() => {})),
      item('Show in folder', () =>
        api.ShowInFolder(path).then(
          (text) => {
            if (text) void message('Could not open the folder', text);
          },
          (err) => void message('Could not open the folder', errText(err)),
        ),
      ),
    ];
    // On another machine's browser the program's desktop is not the person's.
    desktopPickers().then((d) => {
      if (!d) for (const b of whenDesktop) b.remove();
    });
    item('Preview', () => this.acts.onPreview?.(i));
    if (group.length > 0) {
      const rows = [i, ...group];
      const all = rows.every((r) => this.checked(r) || boxOf(this.root, r)?.disabled);
      item(all ? 'Unselect group' : 'Select group', () => {
        for (const r of rows) this.set(r, !all);
      });
    }
    item('Copy path', () => {
      navigator.clipboard?.writeText(path).catch(() => {});
    });
    document.body.append(m);
    menu = m;
    const tr = boxOf(this.root, i)?.closest('tr')?.getBoundingClientRect();
    const x = at?.x ?? (tr ? tr.left + 40 : 100);
    const y = at?.y ?? (tr ? tr.bottom : 100);
    const r = m.getBoundingClientRect();
    m.style.left = `${Math.min(x, window.innerWidth - r.width - 4)}px`;
    m.style.top = `${Math.min(y, window.innerHeight - r.height - 4)}px`;
    m.querySelector<HTMLButtonElement>('button')?.focus();
    m.addEventListener('keydown', (e) => {
      const items = [...m.querySelectorAll<HTMLButtonElement>('button')];
      const at2 = items.indexOf(document.activeElement as HTMLButtonElement);
      if (e.key === 'ArrowDown' || e.key === 'ArrowUp') {
        e.preventDefault();
        const n = items.length;
        items[(at2 + (e.key === 'ArrowDown' ? 1 : n - 1)) % n]?.focus();
      } else if (e.key === 'Escape') {
        e.preventDefault();
        closeMenu();
        this.root.focus({ preventScroll: true });
      }
    });
  }
}
