// The page's own folder and file chooser, for browser mode on a machine
// without a desktop (a NAS reached through an SSH tunnel). It walks the
// folders one listing at a time (`ListFolder`), starting at the scan root;
// the path field takes a typed path. Names come from the file system and go
// in as text only. Answers the chosen path, or the empty text when cancelled.

import { api, list, type FolderListing } from './bridge';
import { el } from './dom';
import { errText, natCmp } from './format';

export interface ChooserOptions {
  title: string;
  /** Empty for a folder chooser; else the filter, e.g. "*.yaml;*.yml". */
  patterns: string;
  /** Shown beside the list, e.g. "Config Files (*.yaml, *.yml)". */
  filterLabel?: string;
}

type Listing = FolderListing;

interface Row {
  name: string;
  folder: boolean;
}

let open = false;

function joinPath(folder: string, name: string): string {
  return folder.endsWith('/') ? folder + name : `${folder}/${name}`;
}

export function chooserOpen(): boolean {
  return open;
}

export function choosePath(options: ChooserOptions): Promise<string> {
  if (open) return Promise.resolve('');
  open = true;
  const fileMode = options.patterns !== '';

  const layer = el('div', 'dialog-layer');
  layer.id = 'chooserLayer';
  const box = el('div', 'dialog chooser');
  box.id = 'chooser';
  box.setAttribute('role', 'dialog');
  box.setAttribute('aria-modal', 'true');
  box.setAttribute('aria-labelledby', 'chooserTitle');
  const title = el('h2', 'dialog-title', options.title);
  title.id = 'chooserTitle';

  const pathRow = el('div', 'chooser-path');
  const up = el('button', 'icon-btn', '↑');
  up.type = 'button';
  up.id = 'chooserUp';
  up.title = 'Up one folder';
  up.setAttribute('aria-label', 'Up one folder');
  const pathInput = el('input', 'path');
  pathInput.id = 'chooserPath';
  pathInput.type = 'text';
  pathInput.spellcheck = false;
  pathInput.autocomplete = 'off';
  pathInput.setAttribute('aria-label', 'Path');
  const go = el('button', '', 'Go');
  go.type = 'button';
  go.id = 'chooserGo';
  pathRow.append(up, pathInput, go);

  const listBox = el('div', 'chooser-list');
  listBox.id = 'chooserList';
  listBox.tabIndex = 0;
  listBox.setAttribute('role', 'listbox');
  listBox.setAttribute('aria-label', fileMode ? 'Folders and files' : 'Folders');

  const note = el('div', 'chooser-note');
  note.id = 'chooserNote';
  note.setAttribute('role', 'status');

  const foot = el('div', 'dialog-buttons chooser-foot');
  const hiddenLabel = el('label', 'chooser-hidden');
  const hiddenBox = el('input');
  hiddenBox.type = 'checkbox';
  hiddenBox.id = 'chooserShowHidden';
  hiddenLabel.append(hiddenBox, document.createTextNode(' Show hidden'));
  const filter = el('span', 'chooser-filter', options.filterLabel ?? '');
  const cancel = el('button', '', 'Cancel');
  cancel.type = 'button';
  cancel.id = 'chooserCancel';
  const choose = el('button', 'primary', fileMode ? 'Open' : 'Select');
  choose.type = 'button';
  choose.id = 'chooserChoose';
  foot.append(hiddenLabel, filter, cancel, choose);

  box.append(title, pathRow, listBox, note, foot);
  layer.append(box);
  document.body.append(layer);
  const app = document.getElementById('app');
  app?.setAttribute('inert', '');
  const returnFocus = document.activeElement;

  let current: Listing | null = null;
  let rows: Row[] = [];
  let selected = -1;
  let seq = 0;
  let finish: (path: string) => void = () => {};
  const answer = new Promise<string>((resolve) => (finish = resolve));

  function setNote(text: string, error = false): void {
    note.textContent = text;
    note.classList.toggle('error', error);
  }

  function visibleRows(l: Listing): Row[] {
    const show = (n: string) => hiddenBox.checked || !n.startsWith('.');
    const folders = list(l.Folders).filter(show).sort(natCmp);
    const files = list(l.Files).filter(show).sort(natCmp);
    return [...folders.map((name) => ({ name, folder: true })), ...files.map((name) => ({ name, folder: false }))];
  }

  function updateChoose(): void {
    // A file chooser needs a row or a typed path; a folder chooser can always
    // take the folder it shows.
    choose.disabled = !current || (fileMode && selected < 0 && pathInput.value.trim() === current.Path);
  }

  function select(i: number, scroll = true): void {
    selected = i;
    listBox.querySelectorAll('.chooser-row').forEach((r, k) => {
      r.classList.toggle('on', k === i);
      r.setAttribute('aria-selected', String(k === i));
    });
    const row = listBox.children[i] as HTMLElement | undefined;
    if (row) {
      listBox.setAttribute('aria-activedescendant', row.id);
      if (scroll) row.scrollIntoView({ block: 'nearest' });
    }
    updateChoose();
  }

  function render(keep = ''): void {
    if (!current) return;
    rows = visibleRows(current);
    listBox.replaceChildren();
    rows.forEach((r, i) => {
      const row = el('div', 'chooser-row' + (r.folder ? ' folder' : ' file'));
      row.id = `chooserRow${i}`;
      row.setAttribute('role', 'option');
      row.append(el('span', 'chooser-icon', r.folder ? '▸' : '·'), el('span', 'chooser-name', r.name));
      row.title = r.name;
      row.addEventListener('click', () => select(i, false));
      row.addEventListener('dblclick', () => activate(i));
      listBox.append(row);
    });
    if (rows.length === 0) {
      listBox.append(el('div', 'chooser-empty', fileMode ? 'No folders or matching files here' : 'No folders here'));
    }
    const k = keep ? rows.findIndex((r) => r.name === keep) : -1;
    selected = -1;
    if (k >= 0) select(k);
    else updateChoose();
  }

  async function load(path: string, keep = ''): Promise<Listing | null> {
    const mine = ++seq;
    // Only a slow listing (a network share) says that it is reading.
    const slow = setTimeout(() => {
      if (mine === seq) setNote('Reading…');
    }, 300);
    let l: Listing;
    try {
      l = await api.ListFolder(path, options.patterns);
    } catch (e) {
      if (mine === seq) setNote(errText(e), true);
      return null;
    } finally {
      clearTimeout(slow);
    }
    if (mine !== seq || !open) return null;
    current = l;
    pathInput.value = l.Path;
    up.disabled = l.Parent === '';
    setNote('');
    render(l.Selected || keep);
    return l;
  }

  function close(path: string): void {
    if (!open) return;
    open = false;
    seq++;
    window.removeEventListener('keydown', onKey, true);
    layer.remove();
    app?.removeAttribute('inert');
    if (returnFocus instanceof HTMLElement && returnFocus.isConnected) returnFocus.focus();
    finish(path);
  }

  function activate(i: number): void {
    const row = rows[i];
    if (!row || !current) return;
    if (row.folder) void load(joinPath(current.Path, row.name));
    else close(joinPath(current.Path, row.name));
  }

  async function onChoose(): Promise<void> {
    if (!current) return;
    // A typed path that was not yet opened is opened first.
    if (pathInput.value.trim() !== current.Path) {
      const l = await load(pathInput.value.trim());
      if (!l) return;
      if (!fileMode) return close(l.Path);
      if (l.Selected) return close(joinPath(l.Path, l.Selected));
      return;
    }
    const row = rows[selected];
    if (fileMode) {
      if (row && !row.folder) close(joinPath(current.Path, row.name));
      else if (row) void load(joinPath(current.Path, row.name));
      return;
    }
    close(row ? joinPath(current.Path, row.name) : current.Path);
  }

  function focusables(): HTMLElement[] {
    return Array.from(box.querySelectorAll<HTMLElement>('button, input, [tabindex]')).filter(
      (e) => e.tabIndex !== -1 && !(e as HTMLButtonElement).disabled,
    );
  }

  function onKey(e: KeyboardEvent): void {
    if (e.key === 'Escape') {
      e.preventDefault();
      e.stopImmediatePropagation();
      close('');
      return;
    }
    if (e.key === 'Tab') {
      e.preventDefault();
      e.stopImmediatePropagation();
      const items = focusables();
      const i = items.indexOf(document.activeElement as HTMLElement);
      const next = e.shiftKey ? (i <= 0 ? items.length - 1 : i - 1) : i < 0 || i === items.length - 1 ? 0 : i + 1;
      items[next]?.focus();
    }
  }

  listBox.addEventListener('keydown', (e) => {
    if (e.key === 'ArrowDown' || e.key === 'ArrowUp') {
      e.preventDefault();
      const n = rows.length;
      if (n) select(e.key === 'ArrowDown' ? Math.min(n - 1, selected + 1) : Math.max(0, selected - 1));
    } else if (e.key === 'Home' || e.key === 'End') {
      e.preventDefault();
      if (rows.length) select(e.key === 'Home' ? 0 : rows.length - 1);
    } else if (e.key === 'Enter') {
      e.preventDefault();
      if (selected >= 0) activate(selected);
      else void onChoose();
    } else if (e.key === 'Backspace' && current?.Parent) {
      e.preventDefault();
      const from = current.Path.slice(current.Path.lastIndexOf('/') + 1);
      void load(current.Parent, from);
    }
  });
  pathInput.addEventListener('keydown', (e) => {
    if (e.key === 'Enter') {
      e.preventDefault();
      void load(pathInput.value.trim());
    }
  });
  pathInput.addEventListener('input', updateChoose);
  go.addEventListener('click', () => void load(pathInput.value.trim()));
  up.addEventListener('click', () => {
    if (!current?.Parent) return;
    const from = current.Path.slice(current.Path.lastIndexOf('/') + 1);
    void load(current.Parent, from);
  });
  hiddenBox.addEventListener('change', () => render(rows[selected]?.name ?? ''));
  cancel.addEventListener('click', () => close(''));
  choose.addEventListener('click', () => void onChoose());
  layer.addEventListener('mousedown', (e) => {
    if (e.target === layer) e.preventDefault();
  });
  window.addEventListener('keydown', onKey, true);

  listBox.focus();
  void load('').then((l) => {
    if (l) listBox.focus();
  });
  return answer;
}
