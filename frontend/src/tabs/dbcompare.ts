// DB duplicates tab: finds the groups of identical files in the index,
// confirms them on request by their whole content, lets the user mark the
// copies to remove (by hand or with a keep rule for all groups), filters,
// sorts and pages the groups, and deletes or moves to the quarantine with the
// shared removal flow. Only one page of groups is ever turned into rows.

import {
  api,
  list,
  on,
  type DBDupeGroup,
  type DBDupeResult,
  type DeleteResult,
  type OutcomeKind,
  type ReplacementSupport,
} from '../bridge';
import { $ } from '../dom';
import { dirOf, esc, errText, fmtFiles, fmtNum, fmtSize, openBtn, readable, revealBtn } from '../format';
import { refreshInfo, tabRenderers } from '../hooks';
import { block, currentJob, runJob } from '../jobs';
import { makeMatcher } from '../matcher';
import { exportButtonHtml, exportList } from '../export';
import { pickDBFile, pickFolder } from '../pick';
import { Progress } from '../progress';
import {
  clampPage,
  currentDefaultAction,
  deleteFlow,
  panelHtml,
  renderPager,
  selBarHtml,
  updateSelBar,
  addReplaceMenu,
  replaceReasons,
  updateReplaceMenu,
  wireGroupControls,
  type RemoveAction,
} from '../results';
import { showFreed } from './freed';
import { ignoreAndHide, mountIgnoreList, type IgnoreList } from '../ignore-list';
import { clearStatus, setStatus } from '../status';
import { ResultTable, cellText, chkCell, textCell, type Column } from '../table';
import { thumbCell } from '../thumbs';
import type { PreviewItem } from '../preview';
import {
  actionable,
  confirmedNote,
  dropDeleted,
  filterGroups,
  folderSelection,
  fullySelected,
  hardLinks,
  isReference,
  refusals,
  remapSelection,
  ruleSelection,
  sortGroups,
  wasted,
  type DupeFile,
  type DupeGroup,
  type GroupSort,
  type KeepRule,
  unconfirmedNote,
  warmPathKeys,
  wholeGroupsNote,
} from './dbdupes-model';

const PAGE_SIZE = 50;
const STATUS = 'dbCompareStatus';

const COLS: Column[] = [
  { k: 'chk', w: 36 },
  { k: 'open', w: 38 },
  { k: 'thumb', w: 56 },
  { k: 'name', label: 'Name', frac: 0.3, min: 120 },
  { k: 'dir', label: 'Folder', frac: 0.52, min: 120 },
  { k: 'date', label: 'Created', frac: 0.18, min: 150 },
  { k: 'mark', w: 100 },
  { k: 'tools', w: 76 },
];

const state = {
  groups: [] as DupeGroup[],
  /** Selected file numbers, in the order they were selected. */
  sel: new Set<number>(),
  fileByIndex: new Map<number, DupeFile>(),
  groupByIndex: new Map<number, DupeGroup>(),
  page: 0,
  ran: false,
  filter: '',
  sort: 'wasted' as GroupSort,
  /** Why the last removal left a selected file in place, by file number. */
  refused: new Map<number, string>(),
  /** What that removal was. */
  refusedBy: 'delete' as RemoveAction,
  /** Why the scan root cannot replace by links or clones; null until asked. */
  support: null as ReplacementSupport | null,
};

// The visible groups depend only on the groups, the filter and the sort, so
// selection changes and page turns reuse them.
let visibleCache: DupeGroup[] | null = null;
// The files of the current page, by row position, and the rows of each row's group.
let pageFiles: DupeFile[] = [];
let pageGroupRows: number[][] = [];

/** The pane's view of row i: every copy of its group, with its mark. */
function previewOf(i: number): PreviewItem | null {
  const f = pageFiles[i];
  if (!f) return null;
  const rows = pageGroupRows[i] ?? [i];
  return {
    path: f.FilePath,
    copies: rows.map((r) => ({ path: pageFiles[r].FilePath, row: r, marked: state.sel.has(pageFiles[r].FileIndex) })),
  };
}

const progress = Progress('dbCompareProgress');
const table = new ResultTable({
  key: 'dbdupes',
  containerId: 'dbDuplicatesList',
  render,
  onToggle: (i, checked) => {
    const f = pageFiles[i];
    if (!f) return;
    if (checked && isReference(f)) return;
    if (checked) state.sel.add(f.FileIndex);
    else state.sel.delete(f.FileIndex);
    state.refused.delete(f.FileIndex);
    render();
  },
  rows: {
    pathOf: (i) => pageFiles[i]?.FilePath,
    groupOf: (i) => (pageGroupRows[i] ?? []).filter((r) => r !== i),
    deleteButtonId: 'deleteSelectedDBDupes',
  },
  preview: previewOf,
  markWord: currentDefaultAction,
});

function dbPath(): string {
  return ($('dbDupePath') as HTMLInputElement | null)?.value ?? '';
}

let warmGen = 0;

/** Makes the path-order keys in small slices while the page is idle. */
function warmKeys(groups: DupeGroup[]): void {
  const gen = ++warmGen;
  let at = 0;
  const step = () => {
    if (gen !== warmGen || at >= groups.length) return;
    warmPathKeys(groups, at, at + 2000);
    at += 2000;
    setTimeout(step, 0);
  };
  setTimeout(step, 50);
}

function setGroups(groups: DupeGroup[]): void {
  if (groups !== state.groups) warmKeys(groups);
  state.groups = groups;
  state.fileByIndex = new Map();
  state.groupByIndex = new Map();
  for (const g of groups) {
    for (const f of g.Files) {
      state.fileByIndex.set(f.FileIndex, f);
      state.groupByIndex.set(f.FileIndex, g);
    }
  }
  visibleCache = null;
}

/** The records as received, with missing lists made empty. */
function fromBackend(groups: DBDupeGroup[] | null): DupeGroup[] {
  return list(groups).map((g) => ({ ...g, Files: list(g.Files) as DupeFile[] }));
}

function visible(): DupeGroup[] {
  if (!visibleCache) {
    // The filter is words only, so it cannot throw.
    const m = makeMatcher(state.filter, false);
    visibleCache = sortGroups(filterGroups(state.groups, m), state.sort);
  }
  return visibleCache;
}

/** What a removal would act on now. */
function acting(): { indices: number[]; bytes: number; whole: number } {
  return actionable(state.sel, state.groupByIndex);
}

function removedVerb(): string {
  return currentDefaultAction() === 'delete' ? 'deleted' : 'moved';
}

function refusedWord(): string {
  return state.refusedBy === 'delete' ? 'Not deleted' : state.refusedBy === 'quarantine' ? 'Not moved' : 'Not replaced';
}

const CONFIRMED_TIP =
  'Every file of this group was read completely and has the same whole-content hash: the copies are identical.';
const UNCONFIRMED_TIP =
  'Only the size and the first part of these files match; they may differ further on. Confirm groups reads them whole.';

function groupRow(g: DupeGroup): string {
  const copies = `${fmtNum(g.Files.length)} copies  ·  ${fmtSize(wasted(g))} reclaimable`;
  const mark = g.Confirmed
    ? `<span class="grp-confirmed" title="${esc(CONFIRMED_TIP)}">✓ confirmed</span>`
    : `<span class="grp-unconfirmed" title="${esc(UNCONFIRMED_TIP)}">not confirmed</span>`;
  let note = '';
  const why = g.Files.map((f) => state.refused.get(f.FileIndex)).find((r) => r !== undefined);
  if (why !== undefined) {
    note = `<span class="grp-note refused" title="${esc(readable(why))}">${refusedWord()}: ${esc(readable(why))}</span>`;
  } else if (fullySelected(g, state.sel)) {
    note = `<span class="grp-note">All copies selected: this group is left out, none of its copies will be ${removedVerb()}.</span>`;
  }
  return (
    `<tr class="grp"><td colspan="${COLS.length}"><div class="grp-line">` +
    `<span class="grp-size">${esc(fmtSize(g.FileSize))}</span><span class="grp-copies">${esc(copies)}</span>${mark}${note}` +
    // The label comes from the style sheet, so the group line's text stays the group's.
    `<button type="button" class="quiet grp-ignore" data-ignore-group="${g.GroupIndex}" aria-label="Ignore this group" title="These copies are meant to be: hide this group until one of its files changes"></button>` +
    '</div></td></tr>'
  );
}

const WHOLE_TIP = 'Every copy of this group is selected, so the group is left out: select the copies to remove and leave one.';

function markCell(f: DupeFile, anySelected: boolean, whole: boolean): string {
  if (!anySelected) return '<td class="mark"></td>';
  const why = state.refused.get(f.FileIndex);
  if (why !== undefined) {
    return `<td class="mark"><span class="tag tag-refused" title="${esc(refusedWord() + ': ' + readable(why))}">kept</span></td>`;
  }
  if (whole) return `<td class="mark"><span class="tag tag-keep" title="${esc(WHOLE_TIP)}">left out</span></td>`;
  // A selected file is marked with what the red button does to it.
  return state.sel.has(f.FileIndex)
    ? `<td class="mark"><span class="tag tag-delete">${currentDefaultAction()}</span></td>`
    : '<td class="mark"><span class="tag tag-keep">keep</span></td>';
}

/** The name cell; an entry with hard links says how many, with their paths as its tooltip. */
function nameCell(f: DupeFile): string {
  const links = hardLinks(f);
  const lock = isReference(f)
    ? `<span class="ref-lock" role="img" aria-label="reference" title="${esc(REFERENCE_TIP)}"></span>`
    : '';
  if (links.length === 0) {
    if (!lock) return textCell('name', f.FileName, f.FileName);
    return `<td class="name" title="${cellText(f.FileName)}">${lock}${cellText(f.FileName)}</td>`;
  }
  const tip = 'The same file (hard links), counted once:\n' + [f.FilePath, ...links].join('\n');
  const badge = `<span class="hl-badge" title="${cellText(tip)}">+${links.length} hard ${links.length === 1 ? 'link' : 'links'}</span>`;
  return `<td class="name" title="${cellText(f.FileName)}">${lock}${badge}${cellText(f.FileName)}</td>`;
}

const REFERENCE_TIP = 'In a reference folder: never selected, deleted, moved or replaced.';

function fileRow(f: DupeFile, i: number, anySelected: boolean, whole: boolean): string {
  const on = state.sel.has(f.FileIndex);
  const dir = dirOf(f.FilePath);
  // A wholly selected group is not removed: its rows keep the check mark but
  // not the look of a file about to go.
  return (
    `<tr${on ? (whole ? ' class="sel-whole"' : ' class="sel"') : ''}>` +
    chkCell(i, on, `Select ${f.FileName} in ${dir}`, isReference(f)) +
    `<td class="open">${openBtn(f.FilePath, f.FileName)}</td>` +
    thumbCell(f.FilePath) +
    nameCell(f) +
    textCell('dir', dir, f.FilePath) +
    textCell('date', f.FileCreatedStr || 'unknown') +
    markCell(f, anySelected, whole) +
    `<td class="tools">${revealBtn(f.FilePath)}<button type="button" class="icon-btn ign-file" data-ignore-file="${f.FileIndex}" title="Ignore this file in groups: it is left out of every group until it changes" aria-label="Ignore ${cellText(f.FileName)} in groups">⊘</button></td></tr>`
  );
}

export function render(): void {
  const vis = visible();
  const { page, pages } = clampPage(state.page, vis.length, PAGE_SIZE);
  state.page = page;
  pageFiles = [];
  pageGroupRows = [];
  if (vis.length === 0) {
    table.empty(
      !state.ran
        ? 'Click Find duplicates to search the database.'
        : state.groups.length > 0
          ? 'No group matches the filter.'
          : 'No duplicates found.',
    );
  } else {
    let rows = '';
    for (const g of vis.slice(page * PAGE_SIZE, (page + 1) * PAGE_SIZE)) {
      rows += groupRow(g);
      const anySelected = g.Files.some((f) => state.sel.has(f.FileIndex));
      const whole = anySelected && fullySelected(g, state.sel);
      const rowsOfGroup = g.Files.map((_, k) => pageFiles.length + k);
      for (const f of g.Files) {
        pageGroupRows.push(rowsOfGroup);
        rows += fileRow(f, pageFiles.length, anySelected, whole);
        pageFiles.push(f);
      }
    }
    table.show(COLS, rows, 'deletes');
  }
  renderPager('dbPager', page, pages, vis.length, PAGE_SIZE, (p) => {
    state.page = p;
    render();
    table.scrollTop();
  });
  const act = acting();
  updateSelBar({
    textId: 'dbSel',
    deleteId: 'deleteSelectedDBDupes',
    quarantineId: 'quarantineSelectedDBDupes',
    count: act.indices.length,
    bytes: act.bytes,
    note: [confirmedNote(state.groups, state.sel), wholeGroupsNote(act.whole, removedVerb())].filter(Boolean).join(' · '),
  });
  block('confirmDBGroups', state.groups.length === 0);
  updateReplaceMenu(REPLACE_ID, act.indices.length, replaceReasons(state.support, ''));
}

// ------------------------------------------------------------ replacing

const REPLACE_ID = 'replaceSelectedDBDupes';

async function refreshSupport(): Promise<void> {
  const db = dbPath();
  try {
    state.support = await api.GetReplacementSupport(db);
  } catch (e) {
    const why = errText(e);
    state.support = { Link: why, Clone: why };
  }
  render();
}

// ------------------------------------------------------------ ignore list

let ignoreList: IgnoreList | null = null;

async function ignoreGroup(groupIndex: number): Promise<void> {
  const g = state.groups.find((x) => x.GroupIndex === groupIndex);
  if (!g) return;
  const paths = g.Files.map((f) => f.FilePath);
  await ignoreAndHide(() => api.IgnoreDBGroup(paths, dbPath()), paths,
    `Group of ${fmtNum(g.Files.length)} copies ignored: it is hidden until one of its files changes.`,
    STATUS, dropFromView, ignoreList);
}

async function ignoreFile(fileIndex: number): Promise<void> {
  const f = state.fileByIndex.get(fileIndex);
  if (!f) return;
  await ignoreAndHide(() => api.IgnoreDBFile(f.FilePath, dbPath()), [f.FilePath],
    `${readable(f.FileName)} ignored in groups until it changes.`, STATUS, dropFromView, ignoreList);
}

/** Leaves the named files out of the shown groups, as a delete does. */
function dropFromView(paths: Set<string>): void {
  const out = dropDeleted(state.groups, paths, state.sel);
  state.sel = out.sel;
  setGroups(out.groups);
  render();
}

function findDuplicates(): void {
  void runJob('dbcompare', async () => {
    clearStatus(STATUS);
    progress.start('Reading database…');
    try {
      const r = await api.StartDBCompare(dbPath());
      const msg = r?.Message ?? '';
      const failed = !r || failedKind(r.Kind);
      const stopped = r?.Kind === 'stopped';
      if (failed || stopped) {
        setStatus(STATUS, readable(msg), failed ? 'error' : '');
        return;
      }
      setGroups(fromBackend(r.Groups));
      setStatus(STATUS, withUnconfirmed(readable(msg)), 'ok');
      void refreshSupport();
      void ignoreList?.refresh();
      state.sel = new Set();
      state.refused = new Map();
      state.page = 0;
      state.ran = true;
      render();
    } catch (e) {
      setStatus(STATUS, 'Error: ' + errText(e), 'error');
    } finally {
      progress.done();
      refreshInfo();
    }
  });
}

/** A search or confirmation that brought no groups: refused, another operation running, or failed. */
function failedKind(kind: OutcomeKind): boolean {
  return kind === 'refused' || kind === 'busy' || kind === 'failed';
}

/** A status text followed by how many groups are not confirmed, if any. */
function withUnconfirmed(text: string): string {
  const note = unconfirmedNote(state.groups);
  return note ? `${text}. ${note}` : text;
}

/** Takes a confirmation's answer: its numbers replace the search's, so the selection follows by path. */
function applyConfirmed(r: DBDupeResult): void {
  const before = state.fileByIndex;
  const groups = fromBackend(r.Groups);
  state.sel = remapSelection(state.sel, before, groups);
  setGroups(groups);
  state.refused = new Map();
  render();
}

function confirmGroups(): void {
  void runJob('confirm', async () => {
    clearStatus(STATUS);
    progress.start('Reading files completely…');
    try {
      const r = await api.ConfirmDBGroups(dbPath());
      const msg = r?.Message ?? '';
      const stopped = r?.Kind === 'stopped';
      const failed = !r || failedKind(r.Kind);
      // A refusal leaves the groups on screen as they are.
      if (!failed) applyConfirmed(r);
      setStatus(STATUS, failed ? readable(msg) : withUnconfirmed(readable(msg)), failed ? 'error' : stopped ? 'warn' : 'ok');
    } catch (e) {
      setStatus(STATUS, 'Error: ' + errText(e), 'error');
    } finally {
      progress.done();
      refreshInfo();
    }
  });
}

async function applyRule(rule: string): Promise<void> {
  if (state.groups.length === 0) return;
  if (rule === 'folder') {
    const folder = await pickFolder().catch(() => '');
    if (!folder) return;
    const { sel, skipped } = folderSelection(state.groups, folder);
    state.sel = sel;
    state.refused = new Map();
    render();
    let text = `Selected ${fmtFiles(sel.size)} inside ${readable(folder)}.`;
    if (skipped > 0) {
      text += skipped === 1
        ? ' 1 group has all copies in that folder and was left out.'
        : ` ${fmtNum(skipped)} groups have all copies in that folder and were left out.`;
    }
    setStatus(STATUS, text, skipped > 0 ? 'warn' : 'ok');
    return;
  }
  state.sel = ruleSelection(state.groups, rule as KeepRule);
  state.refused = new Map();
  render();
}

function freedBytes(deleted: Set<string>): number {
  let bytes = 0;
  for (const f of state.fileByIndex.values()) if (deleted.has(f.FilePath)) bytes += f.FileSize;
  return bytes;
}

async function removeSelected(action: RemoveAction): Promise<void> {
  const { indices, bytes, whole } = acting();
  if (indices.length === 0) return;
  const verb = action === 'delete' ? 'deleted' : action === 'quarantine' ? 'moved' : 'replaced';
  const note = wholeGroupsNote(whole, verb) || undefined;
  let result: DeleteResult | null = null;
  const db = dbPath();
  const deleted = await deleteFlow({
    action,
    count: indices.length,
    bytes,
    note,
    progress,
    statusId: STATUS,
    gain: () => api.MeasureReplacementGain(indices, indices.map((i) => state.fileByIndex.get(i)?.FilePath ?? '')),
    call: async () => {
      const paths = indices.map((i) => state.fileByIndex.get(i)?.FilePath ?? '');
      result =
        action === 'delete'
          ? await api.DeleteDBDupeFiles(indices, db, paths)
          : action === 'quarantine'
            ? await api.QuarantineDBDupeFiles(indices, db, paths)
            : await api.ReplaceDBDupeFiles(indices, db, paths, action);
      return result;
    },
  });
  if (deleted === null) return;
  const problems = list((result as DeleteResult | null)?.ProblemRecords);
  // Space held in the quarantine is not free yet; a replacement's summary says what it freed.
  if (action === 'delete') showFreed(STATUS, result, freedBytes(deleted));

  const out = dropDeleted(state.groups, deleted, state.sel);
  state.sel = out.sel;
  setGroups(out.groups);
  state.refused = refusals(out.groups, problems);
  state.refusedBy = action;
  render();
}


export function initDBCompareTab(): void {
  const section = $('dbcompare-tab');
  if (!section) return;
  section.insertAdjacentHTML(
    'beforeend',
    panelHtml(
      '<select id="keepRule" title="Select all copies except the one to keep, in every group" aria-label="Keep rule">' +
        '<option value="">Select copies to delete…</option>' +
        '<option value="first">Keep first path (A–Z)</option>' +
        '<option value="oldest">Keep oldest</option>' +
        '<option value="newest">Keep newest</option>' +
        '<option value="shortest">Keep shortest path</option>' +
        '<option value="folder">Delete copies inside a folder…</option>' +
        '</select>' +
        '<button type="button" id="dbSelectNone" class="quiet">Select none</button>' +
        '<input type="text" id="dbDupeFilter" class="filter" placeholder="Filter groups by name or path" aria-label="Filter groups by name or path" spellcheck="false" autocomplete="off">' +
        '<select id="dbSort" title="Sort groups" aria-label="Sort groups">' +
        '<option value="wasted">Most space first</option>' +
        '<option value="size">Largest files first</option>' +
        '<option value="count">Most copies first</option>' +
        '<option value="path">Path A–Z</option>' +
        '</select>' +
        exportButtonHtml('exportDBDupes'),
      'dbPager',
      'dbDuplicatesList',
    ) +
      selBarHtml(
        'dbSel',
        'Reads the file and a remaining copy completely and compares their SHA-256 hash before deleting.',
        [
          { id: 'quarantineSelectedDBDupes', label: 'Move to quarantine', remove: 'quarantine' },
          { id: 'deleteSelectedDBDupes', label: 'Delete', remove: 'delete' },
        ],
      ),
  );

  $('browseDBDupe')?.addEventListener('click', async () => {
    const p = await pickDBFile().catch(() => '');
    if (p) ($('dbDupePath') as HTMLInputElement).value = p;
  });
  $('startDBCompare')?.addEventListener('click', findDuplicates);
  $('exportDBDupes')?.addEventListener('click', () => void exportList('dupes', 'dbCompareStatus'));
  $('confirmDBGroups')?.addEventListener('click', confirmGroups);
  $('stopDBCompare')?.addEventListener('click', () => {
    const stop = currentJob() === 'confirm' ? api.StopConfirm() : api.StopDBCompare();
    void stop.catch(() => {});
  });
  on('dbcompare-progress', (done, total) => {
    if (currentJob() === 'dbcompare') progress.update('dbcompare', done, total, 'Hashing and grouping…');
  });
  on('confirm-progress', (doneBytes, totalBytes, doneFiles, totalFiles) => {
    if (currentJob() !== 'confirm') return;
    const text = `Reading files completely: ${fmtNum(doneFiles)} of ${fmtFiles(totalFiles)}`;
    progress.update('confirm', doneBytes, totalBytes, text, fmtSize);
  });

  wireGroupControls({
    keep: 'keepRule',
    none: 'dbSelectNone',
    filter: 'dbDupeFilter',
    sort: 'dbSort',
    list: 'dbDuplicatesList',
    onRule: (v) => void applyRule(v),
    onNone: () => {
      state.sel = new Set();
      state.refused = new Map();
      render();
    },
    onView: ({ filter, sort }) => {
      if (filter !== undefined) state.filter = filter;
      if (sort !== undefined) state.sort = sort as GroupSort;
      state.page = 0;
      visibleCache = null;
      render();
    },
    onIgnoreGroup: (n) => void ignoreGroup(n),
    onIgnoreFile: (n) => void ignoreFile(n),
  });
  addReplaceMenu('dbSel', REPLACE_ID, (how) => void removeSelected(how));
  const toolbar = $('stopDBCompare')?.parentElement;
  if (toolbar) {
    ignoreList = mountIgnoreList({ prefix: 'db', toolbar, statusId: STATUS, dbPath, kinds: ['group', 'file'], noun: 'files' });
  }
  $('deleteSelectedDBDupes')?.addEventListener('click', () => void removeSelected('delete'));
  $('quarantineSelectedDBDupes')?.addEventListener('click', () => void removeSelected('quarantine'));

  tabRenderers.dbcompare = render;
  render();
}
