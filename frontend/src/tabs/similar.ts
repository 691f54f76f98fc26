// Similar images tab: fingerprints the pictures of the index and groups the
// ones that look alike (resized, re-encoded, lightly edited), with a
// similarity control in named steps, Find / Stop with the decode rate and the
// time left, keep rules, filter and sort, and the move of the selected
// pictures to the quarantine. Nothing is ever deleted from here: similar
// pictures are not identical copies.

import { api, list, on, type DeleteResult, type SimilarFile, type SimilarGroup } from '../bridge';
import { $ } from '../dom';
import { dirOf, esc, errText, fmtNum, fmtSize, fmtStamp, fmtTaken, openBtn, readable, revealBtn } from '../format';
import { message } from '../dialog';
import { refreshInfo, tabRenderers } from '../hooks';
import { block, currentJob, runJob } from '../jobs';
import { makeMatcher } from '../matcher';
import { pickDBFile, pickFolder } from '../pick';
import { Progress } from '../progress';
import { clampPage, deleteFlow, panelHtml, renderPager, selBarHtml, wireGroupControls } from '../results';
import { ignoreAndHide, mountIgnoreList, type IgnoreList } from '../ignore-list';
import { clearStatus, setStatus } from '../status';
import { ResultTable, cellText, chkCell, textCell, type Column } from '../table';
import { thumbCell } from '../thumbs';
import type { PreviewItem } from '../preview';
import {
  DEFAULT_STEP,
  STEPS,
  actionable,
  dimensions,
  dropMoved,
  filterGroups,
  keepInFolder,
  ruleSelection,
  sortGroups,
  type SimilarKeepRule,
  type SimilarSort,
} from './similar-model';

const PAGE_SIZE = 40;
const STATUS = 'similarStatus';

// The least widths add up to 908 px, so that at a 960 px window every
// column, the keep/quarantine tags last, stays whole.
const COLS: Column[] = [
  { k: 'chk', w: 36 },
  { k: 'open', w: 38 },
  { k: 'thumb', w: 72 },
  { k: 'name', label: 'Name', frac: 0.28, min: 80 },
  { k: 'dir', label: 'Folder', frac: 0.36, min: 60 },
  { k: 'dims', label: 'Dimensions', frac: 0.12, min: 92 },
  { k: 'size', label: 'Size', frac: 0.08, min: 60, right: true },
  { k: 'fmt', label: 'Format', frac: 0.06, min: 62 },
  { k: 'date', label: 'Modified', frac: 0.14, min: 154 },
  { k: 'dist', label: 'Distance', frac: 0.06, min: 72, right: true },
  { k: 'mark', w: 108 },
  { k: 'tools', w: 76 },
];

const state = {
  groups: [] as SimilarGroup[],
  sel: new Set<number>(),
  fileByIndex: new Map<number, SimilarFile>(),
  page: 0,
  ran: false,
  filter: '',
  sort: 'count' as SimilarSort,
  step: DEFAULT_STEP,
  /** The distance the groups shown were made with. */
  distance: STEPS[DEFAULT_STEP].distance,
  /** Why the last move left a selected picture in place, by path. */
  refused: new Map<string, string>(),
};

let visibleCache: SimilarGroup[] | null = null;
let pageFiles: SimilarFile[] = [];
let pageGroupRows: number[][] = [];

const progress = Progress('similarProgress');

function previewOf(i: number): PreviewItem | null {
  const f = pageFiles[i];
  if (!f) return null;
  const rows = pageGroupRows[i] ?? [i];
  return {
    path: f.FilePath,
    copies: rows.map((r, k) => ({
      path: pageFiles[r].FilePath,
      row: r,
      marked: state.sel.has(pageFiles[r].FileIndex),
      label: k === 0 ? 'best picture' : `distance ${pageFiles[r].Distance}`,
    })),
  };
}

const table = new ResultTable({
  key: 'similar',
  containerId: 'similarList',
  render,
  onToggle: (i, checked) => {
    const f = pageFiles[i];
    if (!f) return;
    if (checked) state.sel.add(f.FileIndex);
    else state.sel.delete(f.FileIndex);
    render();
  },
  rows: {
    pathOf: (i) => pageFiles[i]?.FilePath,
    groupOf: (i) => (pageGroupRows[i] ?? []).filter((r) => r !== i),
    deleteButtonId: 'quarantineSimilar',
  },
  preview: previewOf,
  markWord: () => 'quarantine',
});

function dbPath(): string {
  return ($('similarDBPath') as HTMLInputElement | null)?.value ?? '';
}

function setGroups(groups: SimilarGroup[]): void {
  state.groups = groups;
  state.fileByIndex = new Map();
  for (const g of groups) for (const f of list(g.Files)) state.fileByIndex.set(f.FileIndex, f);
  visibleCache = null;
}

function visible(): SimilarGroup[] {
  if (!visibleCache) {
    visibleCache = sortGroups(filterGroups(state.groups, makeMatcher(state.filter, false)), state.sort);
  }
  return visibleCache;
}

function fmtTime(sec: number): string {
  return fmtStamp(sec) || 'unknown';
}

function nameOf(path: string): string {
  const i = Math.max(path.lastIndexOf('/'), path.lastIndexOf('\\'));
  return path.slice(i + 1);
}

function groupRow(g: SimilarGroup): string {
  const files = list(g.Files);
  const total = files.reduce((s, f) => s + f.FileSize, 0);
  const far = files.reduce((s, f) => Math.max(s, f.Distance), 0);
  const line = `${fmtNum(files.length)} similar pictures  ·  ${fmtSize(total)}  ·  up to ${far} ${far === 1 ? 'bit' : 'bits'} apart`;
  let note = '';
  const why = files.map((f) => state.refused.get(f.FilePath)).find((r) => r !== undefined);
  if (why !== undefined) note = `<span class="grp-note refused" title="${esc(readable(why))}">Not moved: ${esc(readable(why))}</span>`;
  else if (files.length > 0 && files.every((f) => state.sel.has(f.FileIndex))) {
    note = '<span class="grp-note">All pictures selected: this group is left out, none of them will be moved.</span>';
  }
  return (
    `<tr class="grp"><td colspan="${COLS.length}"><div class="grp-line">` +
    `<span class="grp-copies">${esc(line)}</span>` +
    `<span class="grp-unconfirmed" title="Similar by look, not identical: the files differ.">similar, not identical</span>${note}` +
    (files.length > 0
      ? `<button type="button" class="quiet grp-ignore" data-ignore-group="${files[0].FileIndex}" aria-label="Ignore this group" title="These pictures are meant to look alike: hide this group until one of them changes"></button>`
      : '') +
    '</div></td></tr>'
  );
}

function markCell(f: SimilarFile, anySelected: boolean, whole: boolean, best: boolean): string {
  if (!anySelected) return best ? '<td class="mark"><span class="tag tag-best" title="The picture the others are measured against">best</span></td>' : '<td class="mark"></td>';
  if (whole) return '<td class="mark"><span class="tag tag-keep">left out</span></td>';
  return state.sel.has(f.FileIndex)
    ? '<td class="mark"><span class="tag tag-delete">quarantine</span></td>'
    : '<td class="mark"><span class="tag tag-keep">keep</span></td>';
}

function fileRow(f: SimilarFile, i: number, anySelected: boolean, whole: boolean, best: boolean): string {
  const on = state.sel.has(f.FileIndex);
  const name = nameOf(f.FilePath);
  const dir = dirOf(f.FilePath);
  const taken = f.Taken ? `Taken ${fmtTaken(f.Taken)}` : undefined;
  return (
    `<tr${on ? (whole ? ' class="sel-whole"' : ' class="sel"') : ''}>` +
    chkCell(i, on, `Select ${name} in ${dir}`) +
    `<td class="open">${openBtn(f.FilePath, name)}</td>` +
    thumbCell(f.FilePath) +
    textCell('name', name, f.FilePath) +
    textCell('dir', dir, f.FilePath) +
    textCell('dims', dimensions(f) || 'unknown') +
    textCell('size num', fmtSize(f.FileSize)) +
    textCell('fmt', f.Format) +
    textCell('date', fmtTime(f.ModTime), taken) +
    textCell('dist num', best ? '–' : String(f.Distance), best ? 'The best picture of the group' : `${f.Distance} of 64 bits differ from the best picture`) +
    markCell(f, anySelected, whole, best) +
    `<td class="tools">${revealBtn(f.FilePath)}<button type="button" class="icon-btn ign-file" data-ignore-file="${f.FileIndex}" title="Ignore this picture in groups: it is left out of every group until it changes" aria-label="Ignore ${cellText(name)} in groups">⊘</button></td></tr>`
  );
}

function updateSelection(): void {
  const act = actionable(state.groups, state.sel);
  const box = $('similarSel');
  if (box) {
    box.replaceChildren();
    if (act.indices.length === 0) {
      box.className = 'sel-text quiet';
      box.textContent = state.sel.size > 0 && act.whole > 0 ? 'Every picture of the selected groups is selected: nothing would stay' : 'Nothing selected';
    } else {
      box.className = 'sel-text';
      const line = document.createElement('div');
      line.className = 'sel-line';
      const n = document.createElement('span');
      n.className = 'sel-count';
      n.textContent = fmtNum(act.indices.length);
      line.append(n, `${act.indices.length === 1 ? ' picture' : ' pictures'} selected  ·  ${fmtSize(act.bytes)}`);
      box.append(line);
      if (act.whole > 0) {
        const note = document.createElement('div');
        note.className = 'sel-note';
        note.textContent = `${fmtNum(act.whole)} ${act.whole === 1 ? 'group has' : 'groups have'} every picture selected and ${act.whole === 1 ? 'is' : 'are'} left out`;
        box.append(note);
      }
    }
  }
  const q = $('quarantineSimilar');
  if (q) q.textContent = act.indices.length > 0 ? `Move ${fmtNum(act.indices.length)} to quarantine` : 'Move to quarantine';
  block('quarantineSimilar', act.indices.length === 0);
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
        ? 'Choose how similar the pictures must be, then click Find similar images.'
        : state.groups.length > 0
          ? 'No group matches the filter.'
          : 'No similar pictures found.',
    );
  } else {
    let rows = '';
    for (const g of vis.slice(page * PAGE_SIZE, (page + 1) * PAGE_SIZE)) {
      const files = list(g.Files);
      rows += groupRow(g);
      const anySelected = files.some((f) => state.sel.has(f.FileIndex));
      const whole = anySelected && files.every((f) => state.sel.has(f.FileIndex));
      const rowsOfGroup = files.map((_, k) => pageFiles.length + k);
      files.forEach((f, k) => {
        pageGroupRows.push(rowsOfGroup);
        rows += fileRow(f, pageFiles.length, anySelected, whole, k === 0);
        pageFiles.push(f);
      });
    }
    table.show(COLS, rows, 'deletes similar');
  }
  renderPager('similarPager', page, pages, vis.length, PAGE_SIZE, (p) => {
    state.page = p;
    render();
    table.scrollTop();
  });
  updateSelection();
}

function stepText(step: number): string {
  const s = STEPS[step] ?? STEPS[DEFAULT_STEP];
  return `${s.name} (up to ${s.distance} of 64 bits)`;
}

function find(): void {
  void runJob('similar', async () => {
    clearStatus(STATUS);
    const distance = (STEPS[state.step] ?? STEPS[DEFAULT_STEP]).distance;
    progress.start('Reading the index…', () => void api.StopSimilarSearch().catch(() => {}));
    try {
      const turns = ($('similarTurnsCheck') as HTMLInputElement | null)?.checked === true;
      const r = await api.StartSimilarSearch(dbPath(), distance, turns);
      const msg = r?.Message ?? '';
      const failed = !r || (r.Kind !== 'done' && r.Kind !== 'stopped');
      if (failed || r.Kind === 'stopped') {
        setStatus(STATUS, readable(msg), failed ? 'error' : 'warn');
        return;
      }
      setGroups(list(r.Groups).map((g) => ({ Files: list(g.Files) })));
      state.distance = r.Distance;
      state.sel = new Set();
      state.refused = new Map();
      state.page = 0;
      state.ran = true;
      const problems = list(r.Problems).map(readable);
      let text = readable(msg);
      if (r.Decoded > 0 && r.ImagesPerSecond > 0) text += ` (${fmtNum(Math.round(r.ImagesPerSecond))} pictures/s)`;
      setStatus(STATUS, text, problems.length > 0 ? 'warn' : 'ok', problems);
      render();
      void ignoreList?.refresh();
    } catch (e) {
      setStatus(STATUS, 'Error: ' + errText(e), 'error');
    } finally {
      progress.done();
    }
  });
}

async function applyRule(rule: string): Promise<void> {
  if (state.groups.length === 0) return;
  if (rule === 'folder') {
    const folder = await pickFolder().catch(() => '');
    if (!folder) return;
    const { sel, untouched } = keepInFolder(state.groups, folder);
    state.sel = sel;
    state.refused = new Map();
    render();
    let text = `Keeping the pictures inside ${readable(folder)}: ${fmtNum(sel.size)} others selected.`;
    if (untouched > 0) text += ` ${fmtNum(untouched)} ${untouched === 1 ? 'group has' : 'groups have'} no picture there and ${untouched === 1 ? 'was' : 'were'} left as it was.`;
    setStatus(STATUS, text, untouched > 0 ? 'warn' : 'ok');
    return;
  }
  state.sel = ruleSelection(state.groups, rule as SimilarKeepRule);
  state.refused = new Map();
  render();
}

const NOT_IDENTICAL =
  'These pictures are similar, not identical copies: each one differs from the picture that stays ' +
  '(size, quality, format, crop or edits). Nothing is compared byte by byte and nothing is deleted: ' +
  'the selected files are moved to the quarantine, from where the Info tab can put them back.';

async function moveSelected(): Promise<void> {
  const { indices, bytes, whole } = actionable(state.groups, state.sel);
  if (indices.length === 0) return;
  let result: DeleteResult | null = null;
  const db = dbPath();
  const note = whole > 0 ? `${fmtNum(whole)} ${whole === 1 ? 'group has' : 'groups have'} every picture selected and ${whole === 1 ? 'is' : 'are'} left out.` : '';
  const moved = await deleteFlow({
    action: 'quarantine',
    count: indices.length,
    bytes,
    question:
      `${fmtNum(indices.length)} ${indices.length === 1 ? 'picture' : 'pictures'} (${fmtSize(bytes)}) will be moved to the quarantine folder at the top of the scan root.\n\n` +
      NOT_IDENTICAL +
      (note ? '\n\n' + note : ''),
    progress,
    statusId: STATUS,
    call: async () => {
      const paths = indices.map((i) => state.fileByIndex.get(i)?.FilePath ?? '');
      result = await api.QuarantineSimilarFiles(indices, db, paths);
      return result;
    },
  });
  if (moved === null) return;
  const problems = list((result as DeleteResult | null)?.ProblemRecords);
  const out = dropMoved(state.groups, moved, state.sel);
  state.refused = new Map();
  for (const p of problems) if (p.Path && !state.refused.has(p.Path)) state.refused.set(p.Path, p.Detail);
  state.sel = out.sel;
  setGroups(out.groups);
  render();
  refreshInfo();
}

// ------------------------------------------------------------ ignore list

let ignoreList: IgnoreList | null = null;

async function ignoreGroup(firstIndex: number): Promise<void> {
  const g = state.groups.find((x) => list(x.Files)[0]?.FileIndex === firstIndex);
  if (!g) return;
  const paths = list(g.Files).map((f) => f.FilePath);
  await ignoreAndHide(() => api.IgnoreSimilarGroup(paths, dbPath()), paths,
    `Group of ${fmtNum(paths.length)} similar pictures ignored: it is hidden until one of them changes.`,
    STATUS, dropFromView, ignoreList);
}

async function ignoreFile(fileIndex: number): Promise<void> {
  const f = state.fileByIndex.get(fileIndex);
  if (!f) return;
  await ignoreAndHide(() => api.IgnoreSimilarFile(f.FilePath, dbPath()), [f.FilePath],
    `${readable(nameOf(f.FilePath))} ignored in groups until it changes.`, STATUS, dropFromView, ignoreList);
}

/** Leaves the named pictures out of the shown groups, as a move does. */
function dropFromView(paths: Set<string>): void {
  const out = dropMoved(state.groups, paths, state.sel);
  state.sel = out.sel;
  setGroups(out.groups);
  render();
}


export function initSimilarTab(): void {
  const section = $('similar-tab');
  if (!section) return;
  const steps = STEPS.map(
    (s, i) => `<button type="button" data-step="${i}" aria-pressed="${i === state.step}"${i === state.step ? ' class="on"' : ''} title="Up to ${s.distance} of 64 bits apart">${esc(s.name)}</button>`,
  ).join('');
  section.insertAdjacentHTML(
    'beforeend',
    '<div class="field-row">' +
      '<label for="similarDBPath">Database</label>' +
      '<input id="similarDBPath" class="path" readonly spellcheck="false">' +
      '<button type="button" id="browseSimilarDB">Change…</button>' +
      '</div>' +
      '<div class="toolbar similar-toolbar">' +
      '<span class="similar-label" id="similarStepLabel">Similarity</span>' +
      `<div class="seg similar-steps" role="group" aria-labelledby="similarStepLabel">${steps}</div>` +
      '<label class="option" title="Also match pictures turned by 90, 180 or 270 degrees, and mirror images"><input type="checkbox" id="similarTurnsCheck"> Rotated and mirrored</label>' +
      '<button type="button" id="startSimilar" class="primary" data-start>Find similar images</button>' +
      '<button type="button" id="stopSimilar" data-stop="similar" disabled>Stop</button>' +
      '</div>' +
      '<p class="hint similar-hint" id="similarHint"></p>' +
      '<div id="similarProgress" class="progress" hidden></div>' +
      '<div id="similarStatus" class="status" role="status" hidden></div>' +
      panelHtml(
        '<select id="similarKeep" title="Select every picture of each group except the one to keep" aria-label="Keep rule">' +
          '<option value="">Select pictures to move…</option>' +
          '<option value="resolution">Keep the largest resolution</option>' +
          '<option value="largest">Keep the largest file</option>' +
          '<option value="oldest" title="By the date taken where the picture states it, else by the date modified">Keep the oldest</option>' +
          '<option value="newest" title="By the date taken where the picture states it, else by the date modified">Keep the newest</option>' +
          '<option value="folder">Keep the one in a folder…</option>' +
          '</select>' +
          '<button type="button" id="similarSelectNone" class="quiet">Select none</button>' +
          '<input type="text" id="similarFilter" class="filter" placeholder="Filter groups by name or path" aria-label="Filter groups by name or path" spellcheck="false" autocomplete="off">' +
          '<select id="similarSort" title="Sort groups" aria-label="Sort groups">' +
          '<option value="count">Most pictures first</option>' +
          '<option value="size">Largest groups first</option>' +
          '<option value="close">Closest first</option>' +
          '<option value="path">Path A–Z</option>' +
          '</select>',
        'similarPager',
        'similarList',
      ) +
      selBarHtml('similarSel', null, [{ id: 'quarantineSimilar', label: 'Move to quarantine' }]),
  );
  const hint = $('similarHint');
  const showStep = () => {
    if (hint) hint.textContent = `${stepText(state.step)}. Pictures are compared by a fingerprint of their look; the first search decodes every picture once, later ones only new or changed files.`;
    section.querySelectorAll<HTMLButtonElement>('[data-step]').forEach((b) => {
      const on = Number(b.dataset.step) === state.step;
      b.classList.toggle('on', on);
      b.setAttribute('aria-pressed', on ? 'true' : 'false');
    });
  };
  showStep();
  section.querySelector('.similar-steps')?.addEventListener('click', (e) => {
    const b = (e.target as Element).closest<HTMLElement>('[data-step]');
    if (!b) return;
    state.step = Number(b.dataset.step);
    showStep();
  });
  $('browseSimilarDB')?.addEventListener('click', async () => {
    const p = await pickDBFile().catch(() => '');
    if (p) ($('similarDBPath') as HTMLInputElement).value = p;
  });
  $('startSimilar')?.addEventListener('click', find);
  $('stopSimilar')?.addEventListener('click', () => void api.StopSimilarSearch().catch(() => {}));
  on('similar-progress', (done, total, decoded, toDecode) => {
    if (currentJob() !== 'similar') return;
    if (toDecode > 0 && decoded < toDecode) {
      // Decoding is the slow part: its own rate and time left.
      progress.update('decode', decoded, toDecode, `Fingerprinting pictures (${fmtNum(total - toDecode)} of ${fmtNum(total)} known already)`);
    } else {
      progress.update('group', done, total, 'Grouping similar pictures…');
    }
  });
  wireGroupControls({
    keep: 'similarKeep',
    none: 'similarSelectNone',
    filter: 'similarFilter',
    sort: 'similarSort',
    list: 'similarList',
    onRule: (v) => void applyRule(v),
    onNone: () => {
      state.sel = new Set();
      state.refused = new Map();
      render();
    },
    onView: ({ filter, sort }) => {
      if (filter !== undefined) state.filter = filter;
      if (sort !== undefined) state.sort = sort as SimilarSort;
      state.page = 0;
      visibleCache = null;
      render();
    },
    onIgnoreGroup: (n) => void ignoreGroup(n),
    onIgnoreFile: (n) => void ignoreFile(n),
  });
  $('quarantineSimilar')?.addEventListener('click', () => void moveSelected().catch((e) => void message('Error', errText(e), [])));
  const toolbar = section.querySelector<HTMLElement>('.similar-toolbar');
  if (toolbar) {
    ignoreList = mountIgnoreList({ prefix: 'similar', toolbar, statusId: STATUS, dbPath, kinds: ['similar', 'picture'], noun: 'pictures' });
  }
  tabRenderers.similar = render;
  render();
}
