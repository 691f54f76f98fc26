// The Info tab's arithmetic, apart from the DOM so that node can test it: the
// file-type lines of the statistics and the layout of the worker chart.

import type { WorkerSpeed } from '../bridge';
import type { Rect } from './pareto-layout';

export interface TypeRow {
  type: string;
  count: number;
  bytes: number;
}

// "<type>: <count> file(s) (<exact sum> byte(s))"; the type itself may hold ": ".
const TYPE_LINE = /^(.+): (\d+) files? \((\d+) bytes?\)$/;

/** The rows of the file-type statistics; lines of any other form are left out. */
export function parseTypeLines(text: string): TypeRow[] {
  const rows: TypeRow[] = [];
  for (const raw of String(text ?? '').split(/\r\n|\n|\r/)) {
    if (raw === '') continue;
    const m = TYPE_LINE.exec(raw);
    if (!m) continue;
    rows.push({ type: m[1], count: Number(m[2]), bytes: Number(m[3]) });
  }
  return rows;
}


export interface PlacedWorker extends WorkerSpeed {
  rect: Rect;
  cx: number;
  best: boolean;
}

export const WORKER_MARGIN = { top: 26, right: 20, bottom: 34, left: 20 };

export function layoutWorkers(speeds: WorkerSpeed[], width: number, height: number): { plot: Rect; best: number; bars: PlacedWorker[] } {
  const m = WORKER_MARGIN;
  const plot = { x: m.left, y: m.top, w: width - m.left - m.right, h: height - m.top - m.bottom };
  let best = 0;
  for (const s of speeds) best = Math.max(best, s.SpeedMB);
  const slot = speeds.length > 0 ? plot.w / speeds.length : 0;
  const bw = Math.min(70, slot * 0.6);
  const bottom = plot.y + plot.h;
  const bars = speeds.map((s, i) => {
    const cx = plot.x + slot * i + slot / 2;
    const h = best > 0 ? (s.SpeedMB / best) * plot.h : 0;
    return { ...s, cx, rect: { x: cx - bw / 2, y: bottom - h, w: bw, h }, best: s.SpeedMB === best };
  });
  return { plot, best, bars };
}

export function workerTip(s: WorkerSpeed, best: number): string {
  const share = best > 0 ? Math.round((s.SpeedMB / best) * 100) : 0;
  return `${workerLabel(s.Workers)}: ${s.SpeedMB.toFixed(1)} MB/s (${share}% of best)`;
}

export function workerLabel(n: number): string {
  return `${n} ${n === 1 ? 'worker' : 'workers'}`;
}
