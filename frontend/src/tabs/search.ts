// Search tab: finds files in the index by words or an expression, narrows
// the hits without asking the backend again, sorts them by any column and
// deletes or moves to the quarantine a selection through the shared removal
// flow.

import { api, list, type DeleteResult } from '../bridge';
import { $ } from '../dom';
import { dirOf, esc, errText, fmtFiles, fmtNum, fmtSize, openBtn, readable, revealBtn } from '../format';
import { tabRenderers } from '../hooks';
import { runJob } from '../jobs';
import { makeMatcher } from '../matcher';
import { exportButtonHtml, exportList } from '../export';
import { pickDBFile } from '../pick';
import type { ProgressBar } from '../progress';
import {
  clampPage,
  deleteFlow,
  panelHtml,
  renderPager,
  selBarHtml,
  updateSelBar,
  type RemoveAction,
} from '../results';
import { setStatus } from '../status';
import { thumbCell } from '../thumbs';
import { ResultTable, chkCell, textCell, type Column } from '../table';
import { showFreed } from './freed';
import { filterHits, nextSort, sortHits, type Hit, type Sort, type SortKey } from './search-model';

const PAGE_SIZE = 200;

const WORDS_HINT =
  'Words separated by spaces must all appear in the name or path. <code>*</code> and <code>?</code> work as wildcards.';
// An expression is tried on the whole path as well as on the name, which
// surprises when it is anchored: say how it is matched.
const REGEX_HINT =
  'The expression is tried on the file name and on the whole path (<code>/folder/…/name</code>): ' +
  '<code>^IMG_\\d+\\.jpg$</code> matches names, <code>/2023/</code> folders. ' +
  'Letter case counts unless it starts with <code>(?i)</code>.';
const STATUS = 'searchStatus';

const COLS: Column[] = [
  { k: 'chk', w: 36 },
  { k: 'open', w: 38 },
  { k: 'thumb', w: 56 },
  { k: 'name', label: 'Name', frac: 0.32, min: 120, sort: 'name' },
  { k: 'dir', label: 'Folder', frac: 0.42, min: 120, sort: 'dir' },
  { k: 'size', label: 'Size', frac: 0.11, min: 84, right: true, sort: 'size' },
  { k: 'date', label: 'Created', frac: 0.15, min: 150, right: true, sort: 'date' },
  { k: 'tools', w: 46 },
];

const state = {
  results: [] as Hit[],
  view: [] as Hit[],
  /** Selected paths, in the order they were selected. */
  sel: new Set<string>(),
  page: 0,
  sort: { key: 'name', dir: 1 } as Sort,
};

let pageHits: Hit[] = [];

const table = new ResultTable({
  key: 'search',
  containerId: 'searchResults',
  render,
  onToggle: (i, checked) => {
    const h = pageHits[i];
    if (!h) return;
    if (checked) state.sel.add(h.FilePath);
    else state.sel.delete(h.FilePath);
    render();
  },
  onSort: (key) => {
    state.sort = nextSort(state.sort, key as SortKey);
    state.view = sortHits(state.view, state.sort);
    render();
  },
  sorted: () => ({ key: state.sort.key, dir: state.sort.dir === 1 ? 'ascending' : 'descending' }),
  rows: {
    pathOf: (i) => pageHits[i]?.FilePath,
    deleteButtonId: 'deleteSelectedSearch',
  },
  preview: (i) => (pageHits[i] ? { path: pageHits[i].FilePath, copies: [] } : null),
});

function dbPath(): string {
  return ($('searchDBPath') as HTMLInputElement | null)?.value ?? '';
}

function headCell(c: Column): string {
  const label = esc(c.label ?? '');
  if (!('sort' in c) || c.sort !== state.sort.key) return label;
  const up = state.sort.dir === 1;
  return `${label}<span class="sort-arrow" aria-label="${up ? 'ascending' : 'descending'}">${up ? '▲' : '▼'}</span>`;
}

function selectedBytes(): number {
  if (state.sel.size === 0) return 0;
  let bytes = 0;
  for (const h of state.view) if (state.sel.has(h.FilePath)) bytes += h.FileSize ?? 0;
  return bytes;
}

function row(h: Hit, i: number): string {
  const on = state.sel.has(h.FilePath);
  return (
    `<tr${on ? ' class="sel"' : ''}>` +
    chkCell(i, on, 'Select ' + h.FileName) +
    `<td class="open">${openBtn(h.FilePath, h.FileName)}</td>` +
    thumbCell(h.FilePath) +
    textCell('name', h.FileName, h.FileName) +
    textCell('dir', dirOf(h.FilePath), h.FilePath) +
    textCell('size', fmtSize(h.FileSize)) +
    textCell('right', h.FileCreated || '–') +
    `<td class="tools">${revealBtn(h.FilePath)}</td></tr>`
  );
}

export function render(): void {
  const { page, pages } = clampPage(state.page, state.view.length, PAGE_SIZE);
  state.page = page;
  pageHits = state.view.slice(page * PAGE_SIZE, (page + 1) * PAGE_SIZE);
  if (pageHits.length === 0) {
    table.empty(state.results.length > 0 ? 'No file matches.' : 'Enter words and press Enter.');
  } else {
    table.show(COLS, pageHits.map(row).join(''), 'deletes', headCell);
  }
  renderPager('searchPager', page, pages, state.view.length, PAGE_SIZE, (p) => {
    state.page = p;
    render();
    table.scrollTop();
  });
  updateSelBar({
    textId: 'searchSel',
    deleteId: 'deleteSelectedSearch',
    quarantineId: 'quarantineSelectedSearch',
    count: state.sel.size,
    bytes: selectedBytes(),
  });
}

function filterWithin(query: string, regex: boolean): void {
  let match;
  try {
    match = makeMatcher(query, regex);
  } catch (e) {
    // Rows left under the error would read as its answer. The results stay
    // to be narrowed again once the expression is mended.
    state.view = [];
    state.sel = new Set();
    state.page = 0;
    render();
    setStatus(STATUS, errText(e), 'error');
    return;
  }
  state.view = sortHits(filterHits(state.results, match), state.sort);
  const shown = new Set(state.view.map((h) => h.FilePath));
  for (const p of [...state.sel]) if (!shown.has(p)) state.sel.delete(p);
  state.page = 0;
  render();
  setStatus(STATUS, `${fmtFiles(state.view.length)} of ${fmtNum(state.results.length)} match.`, 'ok');
}

function search(): void {
  const query = (($('searchQuery') as HTMLInputElement).value ?? '').trim();
  const regex = ($('searchRegex') as HTMLInputElement).checked;
  if (($('searchInResults') as HTMLInputElement).checked && state.results.length > 0) {
    filterWithin(query, regex);
    return;
  }
  void runJob('search', async () => {
    setStatus(STATUS, 'Searching…');
    try {
      const r = await api.SearchDB(dbPath(), query, regex);
      if (r?.Error) {
        // The rows of the previous search are no answer to this one.
        state.results = [];
        state.view = [];
        state.sel = new Set();
        state.page = 0;
        render();
        setStatus(STATUS, readable(r.Error), 'error');
        return;
      }
      state.results = list(r?.Results);
      state.view = sortHits(state.results, state.sort);
      state.sel = new Set();
      state.page = 0;
      render();
      const n = state.results.length;
      if (r.Truncated) {
        setStatus(
          STATUS,
          `${fmtFiles(r.Total)} found. The first ${fmtNum(n)} are listed; add words to narrow the search.`,
          'warn',
        );
      } else {
        setStatus(STATUS, `${fmtFiles(n)} found.`, n > 0 ? 'ok' : '');
      }
    } catch (e) {
      setStatus(STATUS, 'Error: ' + errText(e), 'error');
    }
  });
}

async function removeSelected(action: RemoveAction): Promise<void> {
  const paths = [...state.sel];
  if (paths.length === 0) return;
  const db = dbPath();
  // The tab has no progress bar: verification counts up in the status line.
  const progress: ProgressBar = {
    start: (text) => setStatus(STATUS, text ?? ''),
    update: (_phase, done, total, text) =>
      setStatus(STATUS, `${(text ?? '').replace(/…$/, '')}: ${fmtNum(done)} / ${fmtNum(total)}`),
    done: () => {},
  };
  // The search finds single files as well as copies: before a delete, the
  // question must say which of them exist nowhere else.
  let alone = 0;
  if (action === 'delete') {
    try {
      const check = await api.PathsWithoutCopy(paths, db);
      if (check?.Error) {
        setStatus(STATUS, 'Could not check for other copies: ' + readable(check.Error), 'error');
        return;
      }
      alone = list(check?.WithoutCopy).length;
    } catch (e) {
      setStatus(STATUS, 'Could not check for other copies: ' + errText(e), 'error');
      return;
    }
  }
  let result: DeleteResult | null = null;
  let done = action;
  const deleted = await deleteFlow({
    action,
    count: paths.length,
    bytes: selectedBytes(),
    progress,
    statusId: STATUS,
    alone,
    call: async () => (result = action === 'delete' ? await api.DeleteFilesByPaths(paths, db) : await api.QuarantineFilesByPaths(paths, db)),
    quarantine: async () => (result = await api.QuarantineFilesByPaths(paths, db)),
    chosen: (a) => (done = a),
  });
  if (deleted === null || deleted.size === 0) return;
  if (done === 'delete') {
    let freed = 0;
    for (const h of state.results) if (deleted.has(h.FilePath)) freed += h.FileSize ?? 0;
    showFreed(STATUS, result, freed);
  }
  const keep = (h: Hit) => !deleted.has(h.FilePath);
  state.results = state.results.filter(keep);
  state.view = state.view.filter(keep);
  for (const p of deleted) state.sel.delete(p);
  render();
}

export function initSearchTab(): void {
  const section = $('search-tab');
  if (!section) return;
  section.insertAdjacentHTML(
    'beforeend',
    panelHtml(
      '<button type="button" id="selectAllSearch" class="quiet">Select all</button>' +
        '<button type="button" id="deselectAllSearch" class="quiet">Select none</button>' +
        exportButtonHtml('exportSearch'),
      'searchPager',
      'searchResults',
    ) +
      selBarHtml(
        'searchSel',
        'Checks the file against its database record and, if copies exist, against one of them using the complete SHA-256 hash.',
        [
          { id: 'quarantineSelectedSearch', label: 'Move to quarantine', remove: 'quarantine' },
          { id: 'deleteSelectedSearch', label: 'Delete', remove: 'delete' },
        ],
      ),
  );

  $('exportSearch')?.addEventListener('click', () => void exportList('search', 'searchStatus'));
  $('browseSearchDB')?.addEventListener('click', async () => {
    const p = await pickDBFile().catch(() => '');
    if (p) ($('searchDBPath') as HTMLInputElement).value = p;
  });
  const regexBox = $('searchRegex') as HTMLInputElement | null;
  const showHint = () => {
    const hint = $('searchHint');
    if (hint) hint.innerHTML = regexBox?.checked ? REGEX_HINT : WORDS_HINT;
  };
  regexBox?.addEventListener('change', showHint);
  showHint();
  const button = $('startSearch') as HTMLButtonElement;
  button.addEventListener('click', search);
  $('searchQuery')?.addEventListener('keydown', (e) => {
    if (e.key !== 'Enter' || e.isComposing) return;
    e.preventDefault();
    if (!button.disabled) button.click();
  });
  $('selectAllSearch')?.addEventListener('click', () => {
    for (const h of state.view) state.sel.add(h.FilePath);
    render();
  });
  $('deselectAllSearch')?.addEventListener('click', () => {
    state.sel = new Set();
    render();
  });
  $('deleteSelectedSearch')?.addEventListener('click', () => void removeSelected('delete'));
  $('quarantineSelectedSearch')?.addEventListener('click', () => void removeSelected('quarantine'));

  tabRenderers.search = render;
  render();
}
