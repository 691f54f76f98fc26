// Info tab: the figures of the index and of the last operations, the
// quarantine (tabs/quarantine.ts), the speed measurement and the worker
// auto-tune with its chart, and the reference.

import { api, list, on, type InfoStats, type WorkerSpeed } from '../bridge';
import { $, el } from '../dom';
import { errText, fmtCount, fmtFiles, fmtNum, fmtSize } from '../format';
import { hooks, refreshConfigEditor, refreshInfo, tabRenderers } from '../hooks';
import { currentJob, runJob } from '../jobs';
import { setStatus } from '../status';
import { themeListeners } from '../theme';
import { bodyFont, pointer, prepare, token } from './canvas';
import { initQuarantine, render as renderQuarantine } from './quarantine';
import { layoutWorkers, parseTypeLines, workerLabel, workerTip, type PlacedWorker } from './info-model';

const STATUS = 'benchmarkStatus';
const WORKER_HEIGHT = 230;

/** Worker speeds of the last auto-tune, kept for redrawing. */
let lastSpeeds: WorkerSpeed[] = [];
let workerBars: PlacedWorker[] = [];
let workerBest = 0;
// Answers can overtake one another; an older one must not replace newer figures.
let infoSeq = 0;
let infoShown = 0;

function setText(id: string, text: string): void {
  const e = $(id);
  if (e) e.textContent = text;
}

function setFacts(id: string, facts: [string, string][]): void {
  const dl = $(id);
  if (!dl) return;
  dl.replaceChildren();
  for (const [term, value] of facts) dl.append(el('dt', '', term), el('dd', '', value));
}

function renderTypes(text: string): void {
  const table = $('extTable')!;
  table.replaceChildren();
  const rows = parseTypeLines(text);
  if (rows.length === 0) return;
  const head = el('thead');
  const hr = el('tr');
  hr.append(el('th', '', 'Type'), el('th', 'num', 'Files'), el('th', 'num', 'Size'));
  head.append(hr);
  const body = el('tbody');
  for (const r of rows) {
    const tr = el('tr');
    tr.append(el('td', 'ext', r.type), el('td', 'num', fmtNum(r.count)), el('td', 'num', fmtSize(r.bytes)));
    body.append(tr);
  }
  table.append(head, body);
}

function apply(s: InfoStats): void {
  setText('dbCount', fmtNum(s.DBCount));
  setText('dbSize', fmtSize(s.DBSize));
  renderTypes(s.DBExtensionStats);
  setText('compareFacts', s.CompareCount ? `${fmtFiles(s.CompareCount)} already in database, ${fmtSize(s.CompareSize)}` : '–');
  setText('dupeFacts', s.DBDupeGroups ? `${fmtCount(s.DBDupeGroups, 'group')}, ${fmtFiles(s.DBDupeCount)}, ${fmtSize(s.DBDupeSize)}` : '–');
  setText('selectedFacts', s.SelectedCount ? `${fmtFiles(s.SelectedCount)}, ${fmtSize(s.SelectedSize)}` : '–');
  setText('scanSpeed', s.ScanSpeed);
  setText('compareSpeed', s.CompareSpeed);
  setText('dbDupeSpeed', s.DBDupeSpeed);
  if (s.BenchEnumFiles > 0) {
    const workers =
      s.BenchOptimalWorkers > 0
        ? String(s.BenchOptimalWorkers)
        : `automatic (${navigator.hardwareConcurrency} CPU threads)`;
    setFacts('benchFacts', [
      ['Listing files', `${s.BenchEnumSpeed} (${fmtFiles(s.BenchEnumFiles)})`],
      ['Reading', s.BenchReadSpeed],
      ['Hashing', s.BenchHashSpeed],
      ['Hash workers', workers],
    ]);
  }
}

/** Reloads the Info figures; the selection is the Compare tab's selected pairs. */
function loadInfo(): Promise<void> {
  api.GetConfigPath().then(
    (p) => setText('cfgInForce', typeof p === 'string' && p ? p : '–'),
    (e) => console.error('GetConfigPath:', e),
  );
  const seq = ++infoSeq;
  return api.GetInfoStats(hooks.compareSelection()).then(
    (s) => {
      if (seq < infoShown || !s) return;
      infoShown = seq;
      apply(s);
    },
    (e) => console.error('GetInfoStats:', e),
  );
}

// ---- benchmark ----------------------------------------------------------------

function measure(): void {
  void runJob('benchmark', async () => {
    setStatus(STATUS, 'Measuring…');
    try {
      const cfg = await api.GetConfig();
      const r = await api.RunBenchmark(cfg?.ScanRoot ?? '');
      // Stopped, busy or nothing to measure: no measurement, but no fault either.
      setStatus(STATUS, r.Message, r.Kind === 'done' ? 'ok' : 'warn');
    } catch (e) {
      setStatus(STATUS, 'Error: ' + errText(e), 'error');
    }
    refreshInfo();
  });
}

function autoTune(): void {
  void runJob('autotune', async () => {
    setStatus(STATUS, 'Testing worker counts…');
    try {
      const cfg = await api.GetConfig();
      const r = await api.AutoTuneWorkers(cfg?.ScanRoot ?? '');
      setStatus(STATUS, r.Message, r.OptimalWorkers !== 0 ? 'ok' : 'warn');
      workerChart(list(r.WorkerSpeeds));
    } catch (e) {
      setStatus(STATUS, 'Error: ' + errText(e), 'error');
    }
    refreshConfigEditor();
    refreshInfo();
  });
}

function useAsReference(): void {
  // Not a job, but a start button: it stays disabled while a measurement runs.
  api.SetScanAsReference().then(
    (r) => setStatus(STATUS, r.Message, r.Kind === 'done' ? 'ok' : 'error'),
    (e) => setStatus(STATUS, 'Error: ' + errText(e), 'error'),
  ).finally(() => {
    refreshInfo();
    refreshConfigEditor();
  });
}

// ---- worker chart ---------------------------------------------------------------

export function workerChart(speeds: WorkerSpeed[]): void {
  lastSpeeds = speeds;
  const box = $('workerChartContainer')!;
  box.hidden = speeds.length === 0;
  if (speeds.length === 0) {
    workerBars = [];
    return;
  }
  const s = prepare($('workerChart') as HTMLCanvasElement, WORKER_HEIGHT);
  if (!s) return;
  const { ctx, width, height } = s;
  const { best, bars } = layoutWorkers(speeds, width, height);
  workerBars = bars;
  workerBest = best;
  const ok = token('--ok');
  const bar = token('--chart-1');
  const ink = token('--ink');
  const muted = token('--muted');
  ctx.font = bodyFont(12);
  ctx.textAlign = 'center';
  ctx.textBaseline = 'alphabetic';
  for (const b of bars) {
    ctx.fillStyle = b.best ? ok : bar;
    ctx.fillRect(b.rect.x, b.rect.y, b.rect.w, b.rect.h);
    ctx.fillStyle = ink;
    ctx.fillText(`${b.SpeedMB.toFixed(1)} MB/s`, b.cx, b.rect.y - 6);
    ctx.fillStyle = muted;
    ctx.fillText(workerLabel(b.Workers), b.cx, height - 12);
  }
}

function onWorkerMove(e: MouseEvent): void {
  const c = $('workerChart') as HTMLCanvasElement;
  const tip = $('workerTooltip')!;
  const { x, y } = pointer(c, e);
  const b = workerBars.find((w) => x >= w.rect.x && x <= w.rect.x + w.rect.w && y >= w.rect.y && y <= w.rect.y + w.rect.h);
  if (!b) {
    tip.hidden = true;
    return;
  }
  tip.textContent = workerTip(b, workerBest);
  tip.style.left = `${b.rect.x + b.rect.w + 6}px`;
  tip.style.top = `${b.rect.y}px`;
  tip.hidden = false;
}

/** The Info tab's state, for the browser tests. */
export function infoState(): { lastSpeeds: WorkerSpeed[]; workerBars: PlacedWorker[] } {
  return { lastSpeeds, workerBars };
}

export function initInfoTab(): void {
  $('startBenchmark')!.addEventListener('click', measure);
  $('autoTuneWorkers')!.addEventListener('click', autoTune);
  $('stopBenchmark')!.addEventListener('click', () => {
    api.StopBenchmark().catch((e) => console.error('StopBenchmark:', e));
  });
  $('setScanReference')!.addEventListener('click', useAsReference);
  on('benchmark-progress', (text) => {
    const job = currentJob();
    if (job === 'benchmark' || job === 'autotune') setStatus(STATUS, String(text ?? ''));
  });
  const c = $('workerChart') as HTMLCanvasElement;
  c.addEventListener('mousemove', onWorkerMove);
  c.addEventListener('mouseleave', () => ($('workerTooltip')!.hidden = true));

  initQuarantine();
  hooks.refreshInfo = () => void loadInfo();
  const redraw = () => {
    if (lastSpeeds.length > 0) workerChart(lastSpeeds);
  };
  tabRenderers.info = () => {
    redraw();
    renderQuarantine();
  };
  themeListeners.push(redraw);
}
