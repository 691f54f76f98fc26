// The size view's arithmetic, apart from the canvas and the DOM so that node
// can test it: the path bar's levels, the bars of one level (at most 30, the
// rest summed into one), where each bar lands on a chart of a given size, and
// which bar lies under the pointer.

import type { DirSizeEntry } from '../bridge';

export type { DirSizeEntry };

/** One part of the path bar; `level` null marks the level shown (not a link). */
export interface Crumb {
  label: string;
  level: string | null;
}

export const TOP_LABEL = 'All folders';

/**
 * The path bar for the level the backend answered with. A POSIX level
 * ("/home/u") keeps its own spelling: its root "/" stands for the whole index
 * and each crumb is a prefix of the level, so a backslash inside a name stays a
 * name character. Any other level is read as a Windows path: backslashes count
 * as slashes, and the levels are the parts so far joined with "/" (the Windows
 * backend turns them back); a share's leading "\\" is kept so that its crumbs
 * remain folders the index knows.
 *
 * `posixTop` marks a top level whose entries are POSIX paths: it is shown as
 * "/" rather than "All folders".
 */
export function crumbs(parentDir: string, posixTop = false): Crumb[] {
  const dir = parentDir ?? '';
  if (dir === '') return [{ label: posixTop ? '/' : TOP_LABEL, level: null }];
  if (dir.startsWith('/')) {
    const out: Crumb[] = [{ label: '/', level: '' }];
    const re = /[^/]+/g;
    for (let m = re.exec(dir); m; m = re.exec(dir)) {
      out.push({ label: m[0], level: dir.slice(0, m.index + m[0].length) });
    }
    if (out.length > 1) out[out.length - 1].level = null;
    else out[0].level = null;
    return out;
  }
  const slashed = dir.replace(/\\/g, '/');
  const lead = slashed.startsWith('//') ? '//' : '';
  const parts = slashed.split('/').filter((p) => p !== '');
  const out: Crumb[] = [{ label: TOP_LABEL, level: '' }];
  parts.forEach((p, i) => {
    out.push({ label: p, level: i === parts.length - 1 ? null : lead + parts.slice(0, i + 1).join('/') });
  });
  return out;
}

export const MAX_BARS = 30;

/** What one bar stands for: an entry, or the rest of the level. */
export interface BarData {
  name: string;
  size: number;
  files: number;
  pct: number;
  cumPct: number;
  /** The folder a click opens; empty for files, "(root)" and the rest. */
  path: string;
  /** Drawn faint and not clickable: a file entry or the rest bar. */
  faint: boolean;
}

/** The bars of a level: every entry when there are at most 30, else 29 and "other (n)". */
export function chartBars(entries: DirSizeEntry[], totalSize: number): BarData[] {
  const one = (e: DirSizeEntry): BarData => ({
    name: e.Name,
    size: e.Size,
    files: e.FileCount,
    pct: e.Pct,
    cumPct: e.CumPct,
    path: e.IsFile ? '' : e.Path ?? '',
    faint: e.IsFile,
  });
  if (entries.length <= MAX_BARS) return entries.map(one);
  const shown = entries.slice(0, MAX_BARS - 1).map(one);
  const rest = entries.slice(MAX_BARS - 1);
  let size = 0;
  let files = 0;
  for (const e of rest) {
    size += e.Size;
    files += e.FileCount;
  }
  shown.push({
    name: `other (${rest.length})`,
    size,
    files,
    pct: totalSize > 0 ? (size / totalSize) * 100 : 0,
    cumPct: 100,
    path: '',
    faint: true,
  });
  return shown;
}

const FILE_PREFIX = '(file) ';

/**
 * The name under a bar. A file's bar is told apart by its faint colour, so it
 * goes without the "(file) " of its entry: sixteen characters that began with
 * it all read "(file) IMG_03…".
 */
export function axisName(b: BarData): string {
  const plain = b.faint && b.path === '' && b.name.startsWith(FILE_PREFIX) ? b.name.slice(FILE_PREFIX.length) : b.name;
  return cutName(plain);
}

/**
 * A size scale with round steps from 0 to at least `max`: the step is 1, 2,
 * 2.5 or 5 times a power of ten in the unit of `max` (bytes, or KB, MB… in
 * steps of 1,024, as fmtSize shows them), and at most about four steps reach
 * the top; a step is never less than one byte.
 */
export function niceScale(max: number): { top: number; ticks: number[] } {
  if (!(max > 0)) return { top: 1, ticks: [0] };
  let unit = 1;
  while (max / unit >= 1024) unit *= 1024;
  const v = max / unit;
  const rough = v / 4;
  const mag = 10 ** Math.floor(Math.log10(rough));
  let step = [1, 2, 2.5, 5, 10].map((m) => m * mag).find((s) => s >= rough * (1 - 1e-9)) ?? 10 * mag;
  if (unit === 1) step = Math.max(1, step);
  const n = Math.max(1, Math.ceil(v / step - 1e-9));
  const ticks = Array.from({ length: n + 1 }, (_, i) => i * step * unit);
  return { top: ticks[n], ticks };
}

/** Names longer than 16 characters lose their end. */
export function cutName(name: string): string {
  const chars = Array.from(name ?? '');
  return chars.length > 16 ? chars.slice(0, 15).join('') + '…' : chars.join('');
}

export interface Rect {
  x: number;
  y: number;
  w: number;
  h: number;
}

export interface PlacedBar extends BarData {
  rect: Rect;
  hit: Rect;
  /** Centre of the bar's slot. */
  cx: number;
  /** Height of the cumulative line at this bar. */
  lineY: number;
}

export interface ChartLayout {
  plot: Rect;
  /** The size at the top of the scale. */
  top: number;
  /** Sizes of the scale's grid lines, 0 first and `top` last. */
  ticks: number[];
  bars: PlacedBar[];
}

export const MARGIN = { top: 16, right: 46, bottom: 70, left: 64 };

/** Places the bars on a chart of width × height (displayed pixels). */
export function layoutChart(bars: BarData[], width: number, height: number): ChartLayout {
  const plot = {
    x: MARGIN.left,
    y: MARGIN.top,
    w: width - MARGIN.left - MARGIN.right,
    h: height - MARGIN.top - MARGIN.bottom,
  };
  let max = 0;
  for (const b of bars) max = Math.max(max, b.size);
  const { top, ticks } = niceScale(max);
  const slot = bars.length > 0 ? plot.w / bars.length : 0;
  const bw = Math.max(3, Math.min(36, slot - 4));
  const bottom = plot.y + plot.h;
  const placed = bars.map((b, i): PlacedBar => {
    const cx = plot.x + slot * i + slot / 2;
    const h = Math.max(0, (b.size / top) * plot.h);
    const rect = { x: cx - bw / 2, y: bottom - h, w: bw, h };
    const hit = { x: rect.x, y: rect.y - 2, w: bw, h: Math.max(4, h) + 2 };
    const lineY = bottom - (Math.min(100, Math.max(0, b.cumPct)) / 100) * plot.h;
    return { ...b, rect, hit, cx, lineY };
  });
  return { plot, top, ticks, bars: placed };
}

export function inRect(r: Rect, x: number, y: number): boolean {
  return x >= r.x && x <= r.x + r.w && y >= r.y && y <= r.y + r.h;
}

/** The first bar whose hit rectangle holds the point, or -1. */
export function hitBar(bars: { hit: Rect }[], x: number, y: number): number {
  return bars.findIndex((b) => inRect(b.hit, x, y));
}

/** Tooltip of a bar: name, size, files and share. */
export function barTip(b: BarData, fmtSize: (n: number) => string, fmtFiles: (n: number) => string): string {
  return `${b.name}: ${fmtSize(b.size)}, ${fmtFiles(b.files)} (${b.pct.toFixed(1)}%)`;
}
