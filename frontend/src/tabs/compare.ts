// Compare folder tab: which files of a folder (a camera import) the index
// already holds. Two views: the compared files that have a copy in the
// database (with those copies beneath), and the new ones. Files of the
// compared folder can be deleted or moved to the quarantine (never the
// database copies), copied or moved.

import { api, list, on, type OutcomeKind, type ReplacementSupport } from '../bridge';
import { errText, fmtNum, fmtSize, openBtn, readable, revealBtn } from '../format';
import { refreshInfo, tabRenderers } from '../hooks';
import { block, currentJob, runJob } from '../jobs';
import { exportButtonHtml, exportList } from '../export';
import { pickDBFile, pickFolder } from '../pick';
import { Progress } from '../progress';
import {
  clampPage,
  copyMoveFlow,
  currentDefaultAction,
  deleteFlow,
  panelHtml,
  renderPager,
  selBarHtml,
  updateSelBar,
  addReplaceMenu,
  replaceReasons,
  updateReplaceMenu,
  type RemoveAction,
} from '../results';
import { clearStatus, setStatus } from '../status';
import { ResultTable, cellText, chkCell, textCell, type Column } from '../table';
import {
  compareState,
  folderOf,
  groupDupes,
  PAGE_SIZE,
  quarantineOffReason,
  type CompareView,
  type DupeRef,
} from './compare-model';
import { thumbCell } from '../thumbs';

export { compareState, selectedPairIndexes } from './compare-model';

const COLUMNS: Column[] = [
  { k: 'chk', w: 36 },
  { k: 'open', w: 38 },
  { k: 'thumb', w: 56 },
  { k: 'name', label: 'Name', frac: 0.36, min: 120 },
  { k: 'dir', label: 'Folder', frac: 0.5, min: 120 },
  { k: 'size', label: 'Size', frac: 0.14, min: 84, right: true },
  { k: 'tools', w: 46 },
];

const MARKUP = `
<div class="fields">
  <div class="field-row">
    <label for="dbPath">Database</label>
    <input id="dbPath" class="path" readonly spellcheck="false">
    <button type="button" id="browseDB">Change…</button>
  </div>
  <div class="field-row">
    <label for="compareFolder">Folder</label>
    <input id="compareFolder" class="path" readonly spellcheck="false" placeholder="Choose the folder with new files">
    <button type="button" id="browseCompareFolder">Choose…</button>
  </div>
</div>
<div class="toolbar run-row">
  <label class="option"><input type="checkbox" id="compareSubdirs" checked> Include subfolders</label>
  <span class="spacer"></span>
  <button type="button" id="startCompare" class="primary" data-start data-blocked="1">Compare</button>
  <button type="button" id="stopCompare" data-stop="compare">Stop</button>
</div>
<div id="compareProgress" class="progress" hidden></div>
<div id="compareStatus" class="status" role="status" hidden></div>
${panelHtml(
  `<div class="seg" id="compareView" role="group" aria-label="View">` +
    `<button type="button" data-view="dupes" class="on" aria-pressed="true">Already in database</button>` +
    `<button type="button" data-view="unique" aria-pressed="false">Not in database</button></div>` +
    `<button type="button" id="compareSelectAll" class="quiet">Select all</button>` +
    `<button type="button" id="compareSelectNone" class="quiet">Select none</button>` +
    exportButtonHtml('exportCompare'),
  'comparePager',
  'compareList',
)}
${selBarHtml('compareSel', 'Reads both files completely and compares their SHA-256 hash before deleting.', [
  { id: 'copySelected', label: 'Copy to…' },
  { id: 'moveSelected', label: 'Move to…' },
  { id: 'quarantineSelected', label: 'Move to quarantine', remove: 'quarantine' },
  { id: 'deleteSelected', label: 'Delete', remove: 'delete' },
])}`;

const progress = Progress('compareProgress');
const $ = <T extends HTMLElement = HTMLElement>(id: string) => document.getElementById(id) as T;

/** The database and folder of the comparison on screen. */
let comparedDb = '';
let comparedFolder = '';

/** The items of the page on screen, by row position (what a check box's data-i names). */
let pageItems: { path: string; size: number; refs: string[] }[] = [];

const table = new ResultTable({
  key: 'compare',
  containerId: 'compareList',
  render: () => renderCompare(),
  onToggle: (i, checked, row) => {
    const item = pageItems[i];
    if (!item) return;
    if (checked) compareState.sel.add(item.path);
    else compareState.sel.delete(item.path);
    row.classList.toggle('sel', checked);
    updateCompareSelBar();
  },
  rows: {
    pathOf: (i) => pageItems[i]?.path,
    deleteButtonId: 'deleteSelected',
  },
  // The compared file beside its copies in the database (which are never marked here).
  preview: (i) => {
    const it = pageItems[i];
    if (!it) return null;
    return {
      path: it.path,
      copies:
        it.refs.length === 0
          ? []
          : [
              { path: it.path, row: i, marked: compareState.sel.has(it.path), label: 'Compared file' },
              ...it.refs.map((p) => ({ path: p, label: 'In the database' })),
            ],
    };
  },
  markWord: currentDefaultAction,
});

function viewCount(): number {
  return compareState.view === 'dupes' ? compareState.dupes.length : compareState.unique.length;
}

function selectedBytes(): number {
  const sel = compareState.sel;
  if (sel.size === 0) return 0;
  let bytes = 0;
  if (compareState.view === 'dupes') {
    for (const e of compareState.dupes) if (sel.has(e.path)) bytes += e.size;
  } else {
    for (const f of compareState.unique) if (sel.has(f.FilePath)) bytes += f.FileSize;
  }
  return bytes;
}

const REPLACE_ID = 'replaceSelected';
/** Why the scan root cannot replace by links or clones; null until asked after a comparison. */
let support: ReplacementSupport | null = null;

function updateCompareSelBar(): void {
  const count = compareState.sel.size;
  const dupes = compareState.view === 'dupes';
  updateSelBar({
    textId: 'compareSel',
    deleteId: 'deleteSelected',
    quarantineId: 'quarantineSelected',
    count,
    bytes: selectedBytes(),
    noDelete: !dupes,
    quarantineOff: dupes ? quarantineOffReason(comparedDb, comparedFolder) : '',
  });
  // Only the compared files that the database holds may leave their place.
  $('deleteSelected').hidden = !dupes;
  $('quarantineSelected').hidden = !dupes;
  // A replacement needs both files in the scan root, as the quarantine does.
  const off = quarantineOffReason(comparedDb, comparedFolder) ? 'the compared folder lies outside the scan root' : '';
  updateReplaceMenu(REPLACE_ID, dupes ? count : 0, replaceReasons(support, off));
  $(REPLACE_ID).hidden = !dupes;
  block('copySelected', count === 0);
  block('moveSelected', count === 0);
}

function updateViewLabels(): void {
  const [d, u] = Array.from($('compareView').querySelectorAll<HTMLButtonElement>('button'));
  const n = (c: number) => (compareState.ran ? ` (${fmtNum(c)})` : '');
  d.textContent = 'Already in database' + n(compareState.dupes.length);
  u.textContent = 'Not in database' + n(compareState.unique.length);
  for (const b of [d, u]) {
    const on = b.dataset.view === compareState.view;
    b.classList.toggle('on', on);
    b.setAttribute('aria-pressed', on ? 'true' : 'false');
  }
}

function mainRow(i: number, path: string, name: string, size: number, selected: boolean, refs: number): string {
  const shown = readable(name);
  return (
    `<tr class="main${refs > 0 ? ' has-refs' : ''}${selected ? ' sel' : ''}">` +
    chkCell(i, selected, 'Select ' + shown) +
    `<td class="open">${openBtn(path, name)}</td>` +
    thumbCell(path) +
    textCell('name', name, name) +
    textCell('dir', folderOf(path, name), path) +
    `<td class="size">${cellText(fmtSize(size))}</td>` +
    `<td class="tools">${revealBtn(path)}</td></tr>`
  );
}

function refRow(ref: DupeRef, last: boolean): string {
  return (
    `<tr class="ref${last ? ' last' : ''}"><td></td>` +
    `<td class="open">${openBtn(ref.path, ref.name)}</td>` +
    thumbCell(ref.path) +
    textCell('name', '↳ in database: ' + ref.name, 'Already in the database: ' + ref.path) +
    textCell('dir', folderOf(ref.path, ref.name), ref.path) +
    `<td></td><td class="tools">${revealBtn(ref.path)}</td></tr>`
  );
}

export function renderCompare(): void {
  const st = compareState;
  const total = viewCount();
  const { page, pages } = clampPage(st.page, total, PAGE_SIZE);
  st.page = page;
  updateViewLabels();
  renderPager('comparePager', page, pages, total, PAGE_SIZE, (p) => {
    st.page = p;
    renderCompare();
    table.scrollTop();
  });
  pageItems = [];
  if (total === 0) {
    table.empty(
      !st.ran
        ? 'Choose a folder and click Compare.'
        : st.view === 'dupes'
          ? 'No file of this folder is in the database.'
          : 'Every file of this folder is already in the database.',
    );
  } else {
    const from = page * PAGE_SIZE;
    const to = Math.min(total, from + PAGE_SIZE);
    let rows = '';
    if (st.view === 'dupes') {
      for (let i = from; i < to; i++) {
        const e = st.dupes[i];
        const n = pageItems.push({ path: e.path, size: e.size, refs: e.refs.map((r) => r.path) }) - 1;
        rows += mainRow(n, e.path, e.name, e.size, st.sel.has(e.path), e.refs.length);
        e.refs.forEach((r, k) => (rows += refRow(r, k === e.refs.length - 1)));
      }
    } else {
      for (let i = from; i < to; i++) {
        const f = st.unique[i];
        const n = pageItems.push({ path: f.FilePath, size: f.FileSize, refs: [] }) - 1;
        rows += mainRow(n, f.FilePath, f.FileName, f.FileSize, st.sel.has(f.FilePath), 0);
      }
    }
    // A selection of new files is one to copy, not to delete: no red.
    table.show(COLUMNS, rows, st.view === 'dupes' ? 'deletes' : 'copies');
  }
  updateCompareSelBar();
}

function setView(view: CompareView): void {
  if (view === compareState.view) return;
  compareState.view = view;
  compareState.page = 0;
  compareState.sel.clear();
  renderCompare();
  table.scrollTop();
}

function selectAll(): void {
  const sel = compareState.sel;
  if (compareState.view === 'dupes') for (const e of compareState.dupes) sel.add(e.path);
  else for (const f of compareState.unique) sel.add(f.FilePath);
  renderCompare();
}

function selectNone(): void {
  compareState.sel.clear();
  renderCompare();
}

/** Failed: a refusal, another operation running or an error; stopped: the user stopped it. */
function outcome(kind: OutcomeKind | undefined): 'failed' | 'stopped' | 'ok' {
  if (kind === 'stopped') return 'stopped';
  return kind === 'done' || kind === 'problems' ? 'ok' : 'failed';
}

function startCompare(): void {
  const db = $<HTMLInputElement>('dbPath').value;
  const folder = $<HTMLInputElement>('compareFolder').value;
  const subdirs = $<HTMLInputElement>('compareSubdirs').checked;
  void runJob('compare', async () => {
    clearStatus('compareStatus');
    progress.start('Reading folder…');
    try {
      const r = await api.StartCompare(db, folder, subdirs);
      const msg = r?.Message ?? '';
      const o = outcome(r?.Kind);
      setStatus('compareStatus', readable(msg), o === 'failed' ? 'error' : o === 'stopped' ? '' : 'ok');
      if (o !== 'ok') return;
      compareState.dupes = groupDupes(list(r.Duplicates));
      compareState.unique = list(r.UniqueFiles);
      compareState.ran = true;
      comparedDb = db;
      comparedFolder = folder;
      support = null;
      void api.GetReplacementSupport(db).then(
        (r) => {
          support = r;
          renderCompare();
        },
        (e) => {
          support = { Link: errText(e), Clone: errText(e) };
          renderCompare();
        },
      );
      compareState.page = 0;
      compareState.sel.clear();
      renderCompare();
      table.scrollTop();
    } catch (err) {
      setStatus('compareStatus', 'Error: ' + errText(err), 'error');
    } finally {
      progress.done();
      refreshInfo();
    }
  });
}

async function removeSelected(action: RemoveAction): Promise<void> {
  if (compareState.view !== 'dupes') return;
  const chosen = compareState.dupes.filter((e) => compareState.sel.has(e.path));
  if (chosen.length === 0) return;
  const bytes = chosen.reduce((s, e) => s + e.size, 0);
  const db = $<HTMLInputElement>('dbPath').value;
  const indexes = chosen.map((e) => e.index);
  const paths = chosen.map((e) => e.path);
  const deleted = await deleteFlow({
    action,
    count: chosen.length,
    bytes,
    progress,
    statusId: 'compareStatus',
    call: () =>
      action === 'delete'
        ? api.DeleteFiles(indexes, db, paths)
        : action === 'quarantine'
          ? api.QuarantineFiles(indexes, db, paths)
          : api.ReplaceFiles(indexes, db, paths, action),
  });
  if (!deleted) return;
  compareState.dupes = compareState.dupes.filter((e) => !deleted.has(e.path));
  for (const p of deleted) compareState.sel.delete(p);
  renderCompare();
}

async function copyOrMove(move: boolean): Promise<void> {
  const paths = Array.from(compareState.sel);
  if (paths.length === 0) return;
  const done = await copyMoveFlow(paths, move, 'compareStatus', $<HTMLInputElement>('dbPath').value, progress);
  if (!done) return;
  for (const p of done) compareState.sel.delete(p);
  if (move) {
    compareState.dupes = compareState.dupes.filter((e) => !done.has(e.path));
    compareState.unique = compareState.unique.filter((f) => !done.has(f.FilePath));
  }
  renderCompare();
}

export function initCompareTab(): void {
  const tab = $('compare-tab');
  tab.classList.add('results');
  tab.innerHTML = MARKUP;

  $('browseDB').addEventListener('click', async () => {
    const path = await pickDBFile();
    if (path) $<HTMLInputElement>('dbPath').value = path;
  });
  $('browseCompareFolder').addEventListener('click', async () => {
    const path = await pickFolder();
    if (!path) return;
    const f = $<HTMLInputElement>('compareFolder');
    f.value = path;
    f.title = readable(path);
    block('startCompare', false);
  });
  $('startCompare').addEventListener('click', startCompare);
  $('stopCompare').addEventListener('click', () => void api.StopCompare().catch(() => {}));
  $('compareView').addEventListener('click', (e) => {
    const b = (e.target as Element).closest<HTMLElement>('[data-view]');
    if (b) setView(b.dataset.view as CompareView);
  });
  $('compareSelectAll').addEventListener('click', selectAll);
  $('compareSelectNone').addEventListener('click', selectNone);
  $('exportCompare').addEventListener('click', () => void exportList('compare', 'compareStatus'));
  $('deleteSelected').addEventListener('click', () => void removeSelected('delete'));
  $('quarantineSelected').addEventListener('click', () => void removeSelected('quarantine'));
  addReplaceMenu('compareSel', REPLACE_ID, (how) => void removeSelected(how));
  $('copySelected').addEventListener('click', () => void copyOrMove(false));
  $('moveSelected').addEventListener('click', () => void copyOrMove(true));

  on('compare-progress', (done, total) => {
    if (currentJob() !== 'compare') return;
    progress.update('hash', done, total, 'Hashing candidates…');
  });
  tabRenderers.compare = renderCompare;
  renderCompare();
}
