// The page's own folder and file chooser, for browser mode on a machine
// without a desktop (a NAS reached through an SSH tunnel). It walks the
// folders one listing at a time (`ListFolder`), starting at the scan root;
// the path field takes a typed path. Names come from the file system and go
// in as text only. Answers the chosen path, or the empty text when cancelled.
//
// Its markup is the template #chooserTemplate in index.html, copied in when
// the chooser opens and removed when it closes; one chooser is open at most.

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

/** The chooser's elements, from the template. */
interface Parts {
  layer: HTMLElement;
  box: HTMLElement;
  up: HTMLButtonElement;
  path: HTMLInputElement;
  go: HTMLButtonElement;
  list: HTMLElement;
  note: HTMLElement;
  hidden: HTMLInputElement;
  cancel: HTMLButtonElement;
  choose: HTMLButtonElement;
}

/** The open chooser. */
interface Session {
  parts: Parts;
  patterns: string;
  fileMode: boolean;
  current: Listing | null;
  rows: Row[];
  selected: number;
  /** The latest listing asked for: the answers to earlier ones are dropped. */
  seq: number;
  returnFocus: Element | null;
  finish: (path: string) => void;
}

let session: Session | null = null;

function joinPath(folder: string, name: string): string {
  return folder.endsWith('/') ? folder + name : `${folder}/${name}`;
}

export function chooserOpen(): boolean {
  return session !== null;
}

export function choosePath(options: ChooserOptions): Promise<string> {
  if (session) return Promise.resolve('');
  const fileMode = options.patterns !== '';
  const parts = build(options, fileMode);
  document.body.append(parts.layer);
  document.getElementById('app')?.setAttribute('inert', '');
  const answer = new Promise<string>((finish) => {
    session = {
      parts,
      patterns: options.patterns,
      fileMode,
      current: null,
      rows: [],
      selected: -1,
      seq: 0,
      returnFocus: document.activeElement,
      finish,
    };
  });
  wire(parts);
  parts.list.focus();
  void load('').then((l) => {
    if (l) parts.list.focus();
  });
  return answer;
}

// ---- markup ----------------------------------------------------------------

/** A copy of the template, with the texts of this chooser. */
function build(options: ChooserOptions, fileMode: boolean): Parts {
  const template = document.getElementById('chooserTemplate') as HTMLTemplateElement;
  const layer = template.content.firstElementChild!.cloneNode(true) as HTMLElement;
  const part = <T extends HTMLElement>(id: string): T => layer.querySelector<T>(`#${id}`)!;
  part('chooserTitle').textContent = options.title;
  part('chooserFilter').textContent = options.filterLabel ?? '';
  const parts: Parts = {
    layer,
    box: part('chooser'),
    up: part('chooserUp'),
    path: part('chooserPath'),
    go: part('chooserGo'),
    list: part('chooserList'),
    note: part('chooserNote'),
    hidden: part('chooserShowHidden'),
    cancel: part('chooserCancel'),
    choose: part('chooserChoose'),
  };
  parts.list.setAttribute('aria-label', fileMode ? 'Folders and files' : 'Folders');
  parts.choose.textContent = fileMode ? 'Open' : 'Select';
  return parts;
}

function wire(p: Parts): void {
  p.list.addEventListener('keydown', onListKey);
  p.path.addEventListener('keydown', onPathKey);
  p.path.addEventListener('input', updateChoose);
  p.go.addEventListener('click', openTyped);
  p.up.addEventListener('click', goUp);
  p.hidden.addEventListener('change', onShowHidden);
  p.cancel.addEventListener('click', () => close(''));
  p.choose.addEventListener('click', () => void onChoose());
  p.layer.addEventListener('mousedown', keepFocus);
  window.addEventListener('keydown', onKey, true);
}

// ---- listing and rows --------------------------------------------------------

function setNote(text: string, error = false): void {
  if (!session) return;
  session.parts.note.textContent = text;
  session.parts.note.classList.toggle('error', error);
}

function visibleRows(s: Session, l: Listing): Row[] {
  const show = (n: string) => s.parts.hidden.checked || !n.startsWith('.');
  const folders = list(l.Folders).filter(show).sort(natCmp);
  const files = list(l.Files).filter(show).sort(natCmp);
  return [...folders.map((name) => ({ name, folder: true })), ...files.map((name) => ({ name, folder: false }))];
}

function updateChoose(): void {
  const s = session;
  if (!s) return;
  // A file chooser needs a row or a typed path; a folder chooser can always
  // take the folder it shows.
  s.parts.choose.disabled =
    !s.current || (s.fileMode && s.selected < 0 && s.parts.path.value.trim() === s.current.Path);
}

function select(i: number, scroll = true): void {
  const s = session;
  if (!s) return;
  s.selected = i;
  s.parts.list.querySelectorAll('.chooser-row').forEach((r, k) => {
    r.classList.toggle('on', k === i);
    r.setAttribute('aria-selected', String(k === i));
  });
  const row = s.parts.list.children[i] as HTMLElement | undefined;
  if (row) {
    s.parts.list.setAttribute('aria-activedescendant', row.id);
    if (scroll) row.scrollIntoView({ block: 'nearest' });
  }
  updateChoose();
}

/** Shows the current listing; keep names the row to select. */
function render(keep = ''): void {
  const s = session;
  if (!s?.current) return;
  s.rows = visibleRows(s, s.current);
  s.parts.list.replaceChildren();
  s.rows.forEach((r, i) => {
    const row = el('div', 'chooser-row' + (r.folder ? ' folder' : ' file'));
    row.id = `chooserRow${i}`;
    row.setAttribute('role', 'option');
    row.append(el('span', 'chooser-icon', r.folder ? '▸' : '·'), el('span', 'chooser-name', r.name));
    row.title = r.name;
    row.addEventListener('click', () => select(i, false));
    row.addEventListener('dblclick', () => activate(i));
    s.parts.list.append(row);
  });
  if (s.rows.length === 0) {
    s.parts.list.append(el('div', 'chooser-empty', s.fileMode ? 'No folders or matching files here' : 'No folders here'));
  }
  const k = keep ? s.rows.findIndex((r) => r.name === keep) : -1;
  s.selected = -1;
  if (k >= 0) select(k);
  else updateChoose();
}

/** Opens path; answers its listing, or null when it failed or was overtaken. */
async function load(path: string, keep = ''): Promise<Listing | null> {
  const s = session;
  if (!s) return null;
  const mine = ++s.seq;
  const latest = () => session === s && mine === s.seq;
  // Only a slow listing (a network share) says that it is reading.
  const slow = setTimeout(() => {
    if (latest()) setNote('Reading…');
  }, 300);
  let l: Listing;
  try {
    l = await api.ListFolder(path, s.patterns);
  } catch (e) {
    if (latest()) setNote(errText(e), true);
    return null;
  } finally {
    clearTimeout(slow);
  }
  if (!latest()) return null;
  s.current = l;
  s.parts.path.value = l.Path;
  s.parts.up.disabled = l.Parent === '';
  setNote('');
  render(l.Selected || keep);
  return l;
}

// ---- answers -------------------------------------------------------------------

function close(path: string): void {
  const s = session;
  if (!s) return;
  session = null;
  window.removeEventListener('keydown', onKey, true);
  s.parts.layer.remove();
  document.getElementById('app')?.removeAttribute('inert');
  if (s.returnFocus instanceof HTMLElement && s.returnFocus.isConnected) s.returnFocus.focus();
  s.finish(path);
}

/** A folder row opens; a file row is the answer. */
function activate(i: number): void {
  const s = session;
  const row = s?.rows[i];
  if (!s?.current || !row) return;
  if (row.folder) void load(joinPath(s.current.Path, row.name));
  else close(joinPath(s.current.Path, row.name));
}

async function onChoose(): Promise<void> {
  const s = session;
  if (!s?.current) return;
  // A typed path that was not yet opened is opened first.
  if (s.parts.path.value.trim() !== s.current.Path) {
    const l = await load(s.parts.path.value.trim());
    if (!l) return;
    if (!s.fileMode) return close(l.Path);
    if (l.Selected) return close(joinPath(l.Path, l.Selected));
    return;
  }
  const row = s.rows[s.selected];
  if (s.fileMode) {
    if (row && !row.folder) close(joinPath(s.current.Path, row.name));
    else if (row) void load(joinPath(s.current.Path, row.name));
    return;
  }
  close(row ? joinPath(s.current.Path, row.name) : s.current.Path);
}

// ---- handlers --------------------------------------------------------------------

function openTyped(): void {
  if (session) void load(session.parts.path.value.trim());
}

/** To the parent folder, with the folder left selected. */
function goUp(): void {
  const current = session?.current;
  if (!current?.Parent) return;
  const from = current.Path.slice(current.Path.lastIndexOf('/') + 1);
  void load(current.Parent, from);
}

function onShowHidden(): void {
  if (session) render(session.rows[session.selected]?.name ?? '');
}

function onListKey(e: KeyboardEvent): void {
  const s = session;
  if (!s) return;
  if (e.key === 'ArrowDown' || e.key === 'ArrowUp') {
    e.preventDefault();
    const n = s.rows.length;
    if (n) select(e.key === 'ArrowDown' ? Math.min(n - 1, s.selected + 1) : Math.max(0, s.selected - 1));
  } else if (e.key === 'Home' || e.key === 'End') {
    e.preventDefault();
    if (s.rows.length) select(e.key === 'Home' ? 0 : s.rows.length - 1);
  } else if (e.key === 'Enter') {
    e.preventDefault();
    if (s.selected >= 0) activate(s.selected);
    else void onChoose();
  } else if (e.key === 'Backspace' && s.current?.Parent) {
    e.preventDefault();
    goUp();
  }
}

function onPathKey(e: KeyboardEvent): void {
  if (e.key === 'Enter') {
    e.preventDefault();
    openTyped();
  }
}

/** A press on the shade around the box keeps the focus where it is. */
function keepFocus(e: MouseEvent): void {
  if (e.target === e.currentTarget) e.preventDefault();
}

function focusables(box: HTMLElement): HTMLElement[] {
  return Array.from(box.querySelectorAll<HTMLElement>('button, input, [tabindex]')).filter(
    (e) => e.tabIndex !== -1 && !(e as HTMLButtonElement).disabled,
  );
}

/** Escape cancels; Tab stays inside the box. */
function onKey(e: KeyboardEvent): void {
  const s = session;
  if (!s) return;
  if (e.key === 'Escape') {
    e.preventDefault();
    e.stopImmediatePropagation();
    close('');
    return;
  }
  if (e.key === 'Tab') {
    e.preventDefault();
    e.stopImmediatePropagation();
    const items = focusables(s.parts.box);
    const i = items.indexOf(document.activeElement as HTMLElement);
    const next = e.shiftKey ? (i <= 0 ? items.length - 1 : i - 1) : i < 0 || i === items.length - 1 ? 0 : i + 1;
    items[next]?.focus();
  }
}
