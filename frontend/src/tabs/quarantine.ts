// The Quarantine section of the Info tab: the files that the result tabs
// moved into the quarantine folder at the top of the scan root, newest first.
// Selected files can be put back where they came from; emptying deletes
// everything listed, after a question that names count and size. The listing
// is read again whenever the tab is shown and after every action.

import { api, list, type QuarantineItem, type QuarantineResult } from '../bridge';
import { $ } from '../dom';
import { dialog, message } from '../dialog';
import { dirOf, errText, fmtFiles, fmtSize, openBtn, readable, revealBtn } from '../format';
import { hooks, refreshInfo } from '../hooks';
import { block, runJob } from '../jobs';
import { exportList } from '../export';
import { pickDBFile } from '../pick';
import { Progress } from '../progress';
import { clampPage, followFileProgress, renderPager, stopFileJob } from '../results';
import { clearStatus, outcomeStatus, setStatus } from '../status';
import { thumbCell } from '../thumbs';
import { ResultTable, cellText, chkCell, textCell, type Column } from '../table';
import { emptyQuestion, folderInRoot, heldText, keepListed, totals } from './quarantine-model';

const PAGE_SIZE = 200;
const STATUS = 'quarantineStatus';
const progress = Progress('quarantineProgress');

const COLS: Column[] = [
  { k: 'chk', w: 36 },
  { k: 'open', w: 38 },
  { k: 'thumb', w: 56 },
  { k: 'name', label: 'Name', frac: 0.26, min: 120 },
  { k: 'dir', label: 'Original folder', frac: 0.5, min: 120 },
  { k: 'size', label: 'Size', frac: 0.1, min: 84, right: true },
  { k: 'date', label: 'Moved to quarantine', frac: 0.14, min: 150, right: true },
  { k: 'tools', w: 46 },
];

const state = {
  items: [] as QuarantineItem[],
  /** What the backend reported for the whole quarantine. */
  count: 0,
  totalSize: 0,
  sel: new Set<number>(),
  page: 0,
  loaded: false,
  /** Why the listing could not be read (no index yet, an unreadable one). */
  error: '',
};

let pageItems: QuarantineItem[] = [];
// Answers can overtake one another; only the newest request's answer is shown.
let loadSeq = 0;

const table = new ResultTable({
  key: 'quarantine',
  containerId: 'quarantineList',
  render,
  onToggle: (i, checked) => {
    const it = pageItems[i];
    if (!it) return;
    if (checked) state.sel.add(it.Id);
    else state.sel.delete(it.Id);
    render();
  },
  rows: { pathOf: (i) => pageItems[i]?.HeldPath, deleteButtonId: 'emptyQuarantine' },
  // The file as it lies in the quarantine, with the folder it came from; its
  // check box stays in the list (a mark here means "restore", not "remove").
  preview: (i) => {
    const it = pageItems[i];
    return it ? { path: it.HeldPath, copies: [{ path: it.HeldPath, origin: dirOf(it.OriginalPath) }] } : null;
  },
});

function dbPath(): string {
  return ($('quarantineDBPath') as HTMLInputElement | null)?.value ?? '';
}

function nameOf(path: string): string {
  const i = Math.max(path.lastIndexOf('/'), path.lastIndexOf('\\'));
  return i < 0 ? path : path.slice(i + 1);
}

function row(it: QuarantineItem, i: number): string {
  const on = state.sel.has(it.Id);
  const name = nameOf(it.OriginalPath);
  return (
    `<tr${on ? ' class="sel"' : ''}>` +
    chkCell(i, on, 'Select ' + name) +
    `<td class="open">${openBtn(it.HeldPath, name)}</td>` +
    thumbCell(it.HeldPath) +
    textCell('name', name, it.OriginalPath) +
    textCell('dir', folderInRoot(it.OriginalPath, dirOf(dbPath())), `${it.OriginalPath}\nHeld as ${it.HeldPath}`) +
    `<td class="size">${cellText(fmtSize(it.FileSize))}</td>` +
    textCell('right', it.QuarantinedAtStr || '–') +
    `<td class="tools">${revealBtn(it.HeldPath)}</td></tr>`
  );
}

function updateActions(): void {
  const sel = totals(state.items, state.sel);
  const box = $('quarantineSel');
  if (box) box.textContent = sel.count > 0 ? `${fmtFiles(sel.count)} selected  ·  ${fmtSize(sel.bytes)}` : '';
  const restore = $('restoreQuarantine');
  if (restore) restore.textContent = sel.count > 0 ? `Restore ${fmtFiles(sel.count)}` : 'Restore selected';
  block('restoreQuarantine', sel.count === 0);
  block('emptyQuarantine', state.items.length === 0);
}

export function render(): void {
  const { page, pages } = clampPage(state.page, state.items.length, PAGE_SIZE);
  state.page = page;
  pageItems = state.items.slice(page * PAGE_SIZE, (page + 1) * PAGE_SIZE);
  if (pageItems.length === 0) {
    // A problem reads as a sentence of its own in place of the list.
    const problem = state.error ? state.error.charAt(0).toUpperCase() + state.error.slice(1) : '';
    table.empty(problem || (state.loaded ? 'The quarantine is empty.' : 'Reading the quarantine…'));
  } else {
    table.show(COLS, pageItems.map(row).join(''), 'restores');
  }
  const held = $('quarantineHeld');
  // An empty quarantine says so once, in place of the list.
  if (held) held.textContent = state.loaded && !state.error && state.count > 0 ? heldText(state.count, state.totalSize) : '';
  renderPager('quarantinePager', page, pages, state.items.length, PAGE_SIZE, (p) => {
    state.page = p;
    render();
    table.scrollTop();
  });
  updateActions();
}

/** Reads the listing again; the selection keeps the files still held. */
export function load(): Promise<void> {
  const seq = ++loadSeq;
  return api.ListQuarantine(dbPath()).then(
    (r) => {
      if (seq !== loadSeq) return;
      // Shown in place of the list: before the first scan there is no index
      // to hold a quarantine, which is no fault worth a red line.
      state.error = r?.Error ? readable(r.Error) : '';
      state.items = state.error ? [] : list(r?.Items);
      state.count = r?.Count ?? state.items.length;
      state.totalSize = r?.TotalSize ?? totals(state.items).bytes;
      state.sel = keepListed(state.sel, state.items);
      state.loaded = true;
      render();
      // Entries whose held file was gone were dropped by this look: said once.
      const notices = list(r?.Notices).map(readable);
      if (notices.length > 0) setStatus(STATUS, 'Some entries were dropped: their files are gone', 'warn', notices);
    },
    (e) => {
      if (seq !== loadSeq) return;
      state.error = 'Error: ' + errText(e);
      state.items = [];
      state.loaded = true;
      render();
    },
  );
}

/** Shows an action's answer: the summary, its problems in the status line and in a box. */
function report(r: QuarantineResult | null, problemTitle: string): void {
  const problems = list(r?.Problems).map(readable);
  const summary = readable(r?.Summary || r?.Message || '');
  setStatus(STATUS, summary, outcomeStatus(r?.Kind), problems);
  if (problems.length > 0) void message(problemTitle, summary, problems);
}

function restoreSelected(): void {
  const ids = state.items.filter((it) => state.sel.has(it.Id)).map((it) => it.Id);
  if (ids.length === 0) return;
  const db = dbPath();
  void runJob('quarantine', async () => {
    const busy = `Restoring ${fmtFiles(ids.length)}…`;
    setStatus(STATUS, busy);
    followFileProgress(progress, busy);
    progress.start(busy, stopFileJob);
    try {
      report(await api.RestoreFromQuarantine(ids, db), 'Some files were not restored');
    } catch (e) {
      setStatus(STATUS, 'Error: ' + errText(e), 'error');
    } finally {
      followFileProgress(null);
      progress.done();
    }
    await load();
    refreshInfo();
  });
}

async function emptyQuarantine(): Promise<void> {
  // Exactly what the user sees listed is deleted, nothing that arrived since.
  const ids = state.items.map((it) => it.Id);
  if (ids.length === 0) return;
  const { count, bytes } = totals(state.items);
  const ok = await dialog({
    title: 'Empty the quarantine?',
    text: emptyQuestion(count, bytes),
    buttons: [
      { label: 'Cancel', value: false, focus: true },
      { label: `Delete ${fmtFiles(count)}`, value: true, kind: 'danger' },
    ],
    cancelValue: false,
  });
  if (ok !== true) return;
  const db = dbPath();
  await runJob('quarantine', async () => {
    const busy = `Deleting ${fmtFiles(count)}…`;
    setStatus(STATUS, busy);
    followFileProgress(progress, busy);
    progress.start(busy, stopFileJob);
    try {
      report(await api.DeleteFromQuarantine(ids, db), 'Some files were not deleted');
    } catch (e) {
      setStatus(STATUS, 'Error: ' + errText(e), 'error');
    } finally {
      followFileProgress(null);
      progress.done();
    }
    await load();
    refreshInfo();
  });
}

export function initQuarantine(): void {
  $('browseQuarantineDB')?.addEventListener('click', async () => {
    const p = await pickDBFile().catch(() => '');
    if (!p) return;
    ($('quarantineDBPath') as HTMLInputElement).value = p;
    clearStatus(STATUS);
    void load();
  });
  $('refreshQuarantine')?.addEventListener('click', () => {
    clearStatus(STATUS);
    void load();
  });
  $('quarantineSelectAll')?.addEventListener('click', () => {
    for (const it of state.items) state.sel.add(it.Id);
    render();
  });
  $('quarantineSelectNone')?.addEventListener('click', () => {
    state.sel = new Set();
    render();
  });
  $('exportQuarantine')?.addEventListener('click', () => {
    void exportList('quarantine', 'quarantineStatus', ($('quarantineDBPath') as HTMLInputElement).value);
  });
  $('restoreQuarantine')?.addEventListener('click', restoreSelected);
  $('emptyQuarantine')?.addEventListener('click', () => void emptyQuarantine());

  hooks.quarantineShown = () => void load();
  render();
}
