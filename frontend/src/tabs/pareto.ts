// Size by folder tab: one level of the index at a time, as a bar chart with a
// cumulative line and as a table of every entry; a click on a folder's bar or
// row descends, the path bar climbs back.

import { api, list, on, type ParetoResult } from '../bridge';
import { $, el } from '../dom';
import { errText, esc, fmtFiles, fmtNum, fmtSize, openBtn, revealBtn } from '../format';
import { hooks, tabRenderers } from '../hooks';
import { exportList } from '../export';
import { pickDBFile } from '../pick';
import { Progress } from '../progress';
import { themeListeners } from '../theme';
import { bodyFont, pointer, prepare, token } from './canvas';
import {
  axisName,
  barTip,
  chartBars,
  crumbs,
  hitBar,
  layoutChart,
  type DirSizeEntry,
  type PlacedBar,
} from './pareto-layout';

const CHART_HEIGHT = 380;

interface ParetoState {
  /** The level last asked for; empty for the top. */
  current: string;
  /** The last result shown. */
  data: ParetoResult | null;
  /** The bars as last drawn, with their hit rectangles. */
  bars: PlacedBar[];
  /** The last level asked was stopped before it was counted. */
  stopped: boolean;
}

const state: ParetoState = { current: '', data: null, bars: [], stopped: false };
// Only the answer to the latest request is shown, so a slow answer cannot
// overwrite the level the user went to meanwhile.
let requestSeq = 0;
/** Requests of this page still running in the back end. */
let pending = 0;

const progress = Progress('paretoProgress');
/** A level that answers within this time shows no progress bar at all. */
const PROGRESS_DELAY_MS = 300;
let progressShown = false;
const PROGRESS_TEXT = 'Adding up the sizes in the index…';

/** The size view's state, for the browser tests. */
export function paretoState(): Readonly<ParetoState> {
  return state;
}

const dbField = () => $('paretoDBPath') as HTMLInputElement;
const filesBox = () => $('showParetoFiles') as HTMLInputElement;
const canvas = () => $('paretoChart') as HTMLCanvasElement;

/**
 * Shows one level. From the top, a level that holds nothing but one folder
 * is passed through to that folder: an index whose files all lie below one
 * folder opens there (on Linux the top is "/", and "/srv" alone would say
 * nothing).
 */
export async function load(dir: string, fromTop = dir === ''): Promise<void> {
  const db = dbField().value;
  if (db === '') return;
  state.current = dir;
  const seq = ++requestSeq;
  // A level asked while another is still being read replaces it: the older
  // one is stopped first, so the back end does not read both.
  if (pending > 0) await api.StopDirSizePareto().catch(() => undefined);
  if (seq !== requestSeq) return;
  if (state.stopped) {
    // The stopped level's texts would read as the answer to this request.
    state.stopped = false;
    $('paretoSummary')!.textContent = '';
    ($('paretoTable') as HTMLTableElement).replaceChildren();
    draw();
  }
  let res: ParetoResult;
  // A Stop that reaches the back end just after this level was counted must
  // not let the pass-through below start counting the next one.
  let stopAsked = false;
  pending++;
  const timer = setTimeout(() => {
    if (seq !== requestSeq) return;
    progressShown = true;
    progress.start(PROGRESS_TEXT, () => {
      stopAsked = true;
      void api.StopDirSizePareto().catch(() => undefined);
    });
  }, PROGRESS_DELAY_MS);
  try {
    res = await api.GetDirSizePareto(db, dir, filesBox().checked);
  } catch (e) {
    if (seq === requestSeq) {
      endProgress();
      $('paretoSummary')!.textContent = 'Error: ' + errText(e);
    }
    return;
  } finally {
    pending--;
    clearTimeout(timer);
  }
  if (seq !== requestSeq) return;
  endProgress();
  // Stopped here or from another window: no partial sizes, and no pass-through.
  if (res.Kind === 'stopped') {
    showStopped(dir, res.Message);
    return;
  }
  state.stopped = false;
  const entries = list(res.Entries);
  if (fromTop && !stopAsked && entries.length === 1 && entries[0].Path && !entries[0].IsFile) {
    return load(entries[0].Path, true);
  }
  state.data = { ...res, Entries: entries };
  renderCrumbs(res.ParentDir ?? '', entries);
  let summary = `${fmtFiles(res.TotalFiles)}, ${fmtSize(res.TotalSize)}`;
  if (res.ParentDir) summary += ` in ${res.ParentDir}`;
  $('paretoSummary')!.textContent = summary;
  draw();
  renderTable(entries);
}

function endProgress(): void {
  if (!progressShown) return;
  progressShown = false;
  progress.done();
}

/**
 * A stopped level shows no chart and no rows: sizes of part of a folder's
 * files would be wrong. The path bar stays, to climb back.
 */
function showStopped(dir: string, text: string): void {
  state.data = null;
  state.stopped = true;
  renderCrumbs(dir, []);
  $('paretoSummary')!.textContent = text;
  draw();
  ($('paretoTable') as HTMLTableElement).innerHTML =
    '<tbody><tr><td class="empty">Stopped. Press Show to count this level again.</td></tr></tbody>';
  tableSeq++;
}

// ---- path bar -----------------------------------------------------------

function renderCrumbs(parentDir: string, entries: DirSizeEntry[]): void {
  const box = $('paretoBreadcrumb')!;
  const posixTop = entries.some((e) => !e.IsFile && e.Path.startsWith('/'));
  const cs = crumbs(parentDir, posixTop);
  // A POSIX level reads as its path ("/home/u"); any other as "X: / Photos".
  const posix = parentDir.startsWith('/');
  box.replaceChildren();
  cs.forEach((c, i) => {
    if (i > 0 && !(posix && i === 1)) box.append(el('span', 'crumb-sep', posix ? '/' : ' / '));
    if (c.level === null) {
      box.append(el('strong', 'crumb-here', c.label));
    } else {
      const a = el('a', 'crumb', c.label);
      a.href = '#';
      a.dataset.level = c.level;
      box.append(a);
    }
  });
}

// ---- chart ----------------------------------------------------------------

export function draw(): void {
  const c = canvas();
  const s = prepare(c, CHART_HEIGHT);
  if (!s) return;
  const { ctx, width, height } = s;
  const ink = token('--ink');
  const muted = token('--muted');
  ctx.font = bodyFont(12);
  const data = state.data;
  const entries = data ? list(data.Entries) : [];
  if (entries.length === 0) {
    state.bars = [];
    ctx.fillStyle = muted;
    ctx.textAlign = 'center';
    ctx.textBaseline = 'middle';
    ctx.fillText(state.stopped ? 'Stopped: nothing counted' : 'No data', width / 2, height / 2);
    return;
  }
  const { plot, top, ticks, bars } = layoutChart(chartBars(entries, data!.TotalSize), width, height);
  state.bars = bars;
  const bottom = plot.y + plot.h;

  // Grid with the size scale on the left and the cumulative scale on the right.
  ctx.lineWidth = 1;
  ctx.strokeStyle = token('--line-soft');
  ctx.fillStyle = muted;
  ctx.textBaseline = 'alphabetic';
  // The size scale has round steps, so its lines need not meet the quarters
  // of the cumulative scale, whose labels stand on their own.
  for (const t of ticks) {
    const y = bottom - (t / top) * plot.h;
    const yy = Math.round(y) + 0.5;
    ctx.beginPath();
    ctx.moveTo(plot.x, yy);
    ctx.lineTo(plot.x + plot.w, yy);
    ctx.stroke();
    ctx.textAlign = 'right';
    ctx.fillText(fmtSize(t), plot.x - 6, y + 4);
  }
  ctx.textAlign = 'left';
  for (const f of [0, 0.25, 0.5, 0.75, 1]) {
    ctx.fillText(`${f * 100}%`, plot.x + plot.w + 6, bottom - f * plot.h + 4);
  }

  ctx.fillStyle = token('--chart-1');
  for (const b of bars) {
    ctx.globalAlpha = b.faint ? 0.5 : 1;
    ctx.fillRect(b.rect.x, b.rect.y, b.rect.w, b.rect.h);
  }
  ctx.globalAlpha = 1;

  ctx.fillStyle = ink;
  ctx.textAlign = 'left';
  ctx.textBaseline = 'middle';
  // Where the body font is wider than planned (no Segoe UI), 16 characters
  // can run out of the canvas: such a name loses more of its end.
  const room = (height - bottom - 8 - 8) / Math.sin(ANGLE);
  for (const b of bars) {
    ctx.save();
    ctx.translate(b.cx, bottom + 8);
    ctx.rotate(ANGLE);
    ctx.fillText(fitName(ctx, axisName(b), room), 0, 0);
    ctx.restore();
  }

  const line = token('--chart-2');
  ctx.strokeStyle = line;
  ctx.lineWidth = 2;
  ctx.lineJoin = 'round';
  ctx.beginPath();
  bars.forEach((b, i) => (i === 0 ? ctx.moveTo(b.cx, b.lineY) : ctx.lineTo(b.cx, b.lineY)));
  ctx.stroke();

  ctx.fillStyle = line;
  ctx.textAlign = 'right';
  ctx.textBaseline = 'alphabetic';
  ctx.fillText('cumulative', plot.x + plot.w - 4, plot.y + 12);
}

const ANGLE = Math.PI / 5;

function fitName(ctx: CanvasRenderingContext2D, name: string, room: number): string {
  if (ctx.measureText(name).width <= room) return name;
  const chars = Array.from(name.endsWith('…') ? name.slice(0, -1) : name);
  while (chars.length > 1 && ctx.measureText(chars.join('') + '…').width > room) chars.pop();
  return chars.join('') + '…';
}

function onChartMove(e: MouseEvent): void {
  const c = canvas();
  const tip = $('paretoTooltip')!;
  const { x, y } = pointer(c, e);
  const i = hitBar(state.bars, x, y);
  if (i < 0) {
    tip.hidden = true;
    c.style.cursor = '';
    return;
  }
  const b = state.bars[i];
  tip.textContent = barTip(b, fmtSize, fmtFiles);
  tip.style.left = `${Math.max(0, Math.min(x + 12, c.clientWidth - 220))}px`;
  tip.style.top = `${y + 12}px`;
  tip.hidden = false;
  c.style.cursor = b.path ? 'pointer' : '';
}

function onChartLeave(): void {
  $('paretoTooltip')!.hidden = true;
  canvas().style.cursor = '';
}

function onChartClick(e: MouseEvent): void {
  const { x, y } = pointer(canvas(), e);
  const i = hitBar(state.bars, x, y);
  if (i >= 0 && state.bars[i].path) void load(state.bars[i].path);
}

// ---- table ----------------------------------------------------------------

const FOLDER_ICON =
  '<svg viewBox="0 0 16 16" width="15" height="15" aria-hidden="true" focusable="false">' +
  '<path d="M1.75 3.75h4.3l1.5 1.6h6.7v7.9H1.75z" fill="none" stroke="currentColor" stroke-width="1.4" stroke-linejoin="round"/></svg>';

function folderOpenBtn(path: string, name: string): string {
  const label = esc('Open folder ' + name);
  return `<button type="button" class="icon-btn" data-open="${esc(path)}" title="${label}" aria-label="${label}">${FOLDER_ICON}</button>`;
}

const HEAD =
  '<colgroup><col class="c-open"><col><col class="c-num"><col class="c-num"><col class="c-pct"><col class="c-pct"><col class="c-bar"><col class="c-reveal"></colgroup>' +
  '<thead><tr><th><span class="sr-only">Open</span></th><th>Name</th><th class="num">Files</th><th class="num">Size</th>' +
  '<th class="num">Share</th><th class="num">Cumulative</th><th><span class="sr-only">Share bar</span></th><th><span class="sr-only">Show in folder</span></th></tr></thead>';

function row(e: DirSizeEntry, i: number): string {
  const folder = !e.IsFile;
  const open = folder ? (e.Path ? folderOpenBtn(e.Path, e.Name) : '') : openBtn(e.Path, e.Name);
  const name = folder ? `<span class="folder-mark">▸ </span>${esc(e.Name)}` : esc(e.Name);
  const share = Math.max(0, Math.min(100, e.Pct || 0));
  const cls = folder && e.Path ? ' class="drill"' : '';
  return (
    `<tr data-i="${i}"${cls}><td>${open}</td><td class="name" title="${esc(e.Path)}">${name}</td>` +
    `<td class="num">${fmtNum(e.FileCount)}</td><td class="num">${fmtSize(e.Size)}</td>` +
    `<td class="num">${(e.Pct || 0).toFixed(1)}%</td><td class="num">${(e.CumPct || 0).toFixed(1)}%</td>` +
    `<td><div class="share-bar"><span style="width:${share.toFixed(2)}%"></span></div></td>` +
    `<td>${folder ? '' : revealBtn(e.Path)}</td></tr>`
  );
}

// A level can hold thousands of entries. The first rows are shown with the
// chart at once; the rest follow in slices between frames, so the page answers
// at once and every entry is in the table shortly after.
const FIRST_ROWS = 200;
const SLICE_ROWS = 1000;
let tableSeq = 0;

function rowsHTML(entries: DirSizeEntry[], from: number, to: number): string {
  const parts: string[] = [];
  for (let i = from; i < to; i++) parts.push(row(entries[i], i));
  return parts.join('');
}

function renderTable(entries: DirSizeEntry[]): void {
  const table = $('paretoTable') as HTMLTableElement;
  const seq = ++tableSeq;
  if (entries.length === 0) {
    table.innerHTML = '<tbody><tr><td class="empty">No entries.</td></tr></tbody>';
    return;
  }
  const first = Math.min(entries.length, FIRST_ROWS);
  table.innerHTML = `${HEAD}<tbody>${rowsHTML(entries, 0, first)}</tbody>`;
  const body = table.tBodies[0];
  const more = (from: number): void => {
    if (seq !== tableSeq || from >= entries.length) return;
    const to = Math.min(entries.length, from + SLICE_ROWS);
    body.insertAdjacentHTML('beforeend', rowsHTML(entries, from, to));
    setTimeout(() => more(to), 0);
  };
  setTimeout(() => more(first), 0);
}

function onTableClick(e: MouseEvent): void {
  const tr = (e.target as Element).closest<HTMLElement>('tr.drill');
  if (!tr || (e.target as Element).closest('button, a')) return;
  const entry = list(state.data?.Entries)[Number(tr.dataset.i)];
  if (entry && !entry.IsFile && entry.Path) void load(entry.Path);
}

// ---- wiring ---------------------------------------------------------------

function shown(): void {
  if (state.data === null && dbField().value !== '') {
    void load('');
    return;
  }
  // The canvas has its size only once the tab is laid out.
  setTimeout(() => {
    if (state.data) draw();
  }, 0);
}

export function initParetoTab(): void {
  $('browseParetoDB')!.addEventListener('click', async () => {
    const path = await pickDBFile().catch(() => '');
    if (!path) return;
    dbField().value = path;
    void load('');
  });
  $('loadPareto')!.addEventListener('click', () => void load(state.current, false));
  $('exportPareto')!.addEventListener('click', () => void exportList('sizes', 'paretoStatus'));
  filesBox().addEventListener('change', () => {
    if (state.data) void load(state.current, false);
  });
  $('paretoBreadcrumb')!.addEventListener('click', (e) => {
    const a = (e.target as Element).closest<HTMLElement>('a[data-level]');
    if (!a) return;
    e.preventDefault();
    void load(a.dataset.level ?? '');
  });
  const c = canvas();
  c.addEventListener('mousemove', onChartMove);
  c.addEventListener('mouseleave', onChartLeave);
  c.addEventListener('click', onChartClick);
  $('paretoTable')!.addEventListener('click', onTableClick);

  on('pareto-progress', (done, total) => {
    if (progressShown) progress.update('rows', done, total, PROGRESS_TEXT);
  });

  hooks.paretoShown = shown;
  tabRenderers.pareto = () => {
    if (state.data) draw();
  };
  themeListeners.push(() => {
    if (state.data) draw();
  });
}
