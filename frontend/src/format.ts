// Text formatting shared by every tab. Pure functions, no DOM access, so the
// unit tests can load this module in node.

/** Escapes text for use inside markup or a quoted attribute. */
export function esc(v: unknown): string {
  if (v === null || v === undefined) return '';
  return String(v)
    .replace(/&/g, '&amp;')
    .replace(/</g, '&lt;')
    .replace(/>/g, '&gt;')
    .replace(/"/g, '&quot;')
    .replace(/'/g, '&#39;');
}

const LONE_SURROGATE = /[\uD800-\uDBFF](?![\uDC00-\uDFFF])|(?<![\uD800-\uDBFF])[\uDC00-\uDFFF]/g;

/**
 * Text for the eye: a file name that is not valid UTF-8 arrives with its odd
 * bytes as lone surrogates, which show here as U+FFFD. Only for display; the
 * path itself travels back to the backend unchanged.
 */
export function readable(v: unknown): string {
  if (v === null || v === undefined) return '';
  return String(v).replace(LONE_SURROGATE, '\uFFFD');
}

function num(v: unknown): number {
  const n = typeof v === 'number' ? v : typeof v === 'string' && v.trim() !== '' ? Number(v) : NaN;
  return Number.isFinite(n) ? n : 0;
}

const SIZE_UNITS = ['KB', 'MB', 'GB', 'TB'];

/** Bytes in steps of 1024; fewer decimals as the value grows. */
export function fmtSize(bytes: unknown): string {
  const n = num(bytes);
  if (n < 1024) return `${n} B`;
  let v = n / 1024;
  let unit = 0;
  while (v >= 1024 && unit < SIZE_UNITS.length - 1) {
    v /= 1024;
    unit++;
  }
  const decimals = v >= 100 ? 0 : v >= 10 ? 1 : 2;
  return `${v.toFixed(decimals)} ${SIZE_UNITS[unit]}`;
}

const numberFormat = new Intl.NumberFormat('en-US', { maximumFractionDigits: 3 });

export function fmtNum(n: unknown): string {
  return numberFormat.format(num(n));
}

/** A count with its noun: "1 group", "3 groups"; the plural when it is not noun + "s". */
export function fmtCount(n: unknown, one: string, many = one + 's'): string {
  return `${fmtNum(n)} ${num(n) === 1 ? one : many}`;
}

export function fmtFiles(n: unknown): string {
  return fmtCount(n, 'file');
}

/** m:ss, or h:mm:ss from one hour on; empty for unusable input. */
export function fmtDuration(seconds: unknown): string {
  const n = typeof seconds === 'number' ? seconds : NaN;
  if (!Number.isFinite(n) || n < 0) return '';
  const s = Math.round(n);
  const h = Math.floor(s / 3600);
  const m = Math.floor((s % 3600) / 60);
  const ss = String(s % 60).padStart(2, '0');
  return h > 0 ? `${h}:${String(m).padStart(2, '0')}:${ss}` : `${m}:${ss}`;
}

/** The layout every page-made date follows: the configured date_time_format,
 * the one the back end prints the tables' creation times with. */
let dateLayout = '%d.%m.%Y %H:%M:%S';
export function setDateLayout(layout: unknown): void {
  if (typeof layout === 'string' && layout !== '') dateLayout = layout;
}

const MONTHS = ['January', 'February', 'March', 'April', 'May', 'June', 'July', 'August', 'September', 'October', 'November', 'December'];
const DAYS = ['Sunday', 'Monday', 'Tuesday', 'Wednesday', 'Thursday', 'Friday', 'Saturday'];

interface Stamp {
  y: number;
  mo: number; // 1-12
  d: number;
  h: number;
  mi: number;
  s: number;
  wd: number; // 0 = Sunday
}

/** A strftime layout filled with the C locale's texts; unknown directives stay as written. */
function strftime(t: Stamp, layout: string): string {
  const p2 = (n: number) => String(n).padStart(2, '0');
  const h12 = t.h % 12 === 0 ? 12 : t.h % 12;
  return layout.replace(/%([%YymdeHIMSpbBhaAFTDR])/g, (_, c: string) => {
    switch (c) {
      case '%': return '%';
      case 'Y': return String(t.y);
      case 'y': return p2(t.y % 100);
      case 'm': return p2(t.mo);
      case 'd': return p2(t.d);
      case 'e': return String(t.d).padStart(2, ' ');
      case 'H': return p2(t.h);
      case 'I': return p2(h12);
      case 'M': return p2(t.mi);
      case 'S': return p2(t.s);
      case 'p': return t.h < 12 ? 'AM' : 'PM';
      case 'b': case 'h': return MONTHS[t.mo - 1].slice(0, 3);
      case 'B': return MONTHS[t.mo - 1];
      case 'a': return DAYS[t.wd].slice(0, 3);
      case 'A': return DAYS[t.wd];
      case 'F': return `${t.y}-${p2(t.mo)}-${p2(t.d)}`;
      case 'T': return `${p2(t.h)}:${p2(t.mi)}:${p2(t.s)}`;
      case 'D': return `${p2(t.mo)}/${p2(t.d)}/${p2(t.y % 100)}`;
      default: return `${p2(t.h)}:${p2(t.mi)}`; // R
    }
  });
}

/** Unix seconds in local time, in the page's date layout; empty for 0 or less (unknown). */
export function fmtStamp(sec: unknown, layout = dateLayout): string {
  const n = typeof sec === 'number' ? sec : NaN;
  if (!Number.isFinite(n) || n <= 0) return '';
  const d = new Date(n * 1000);
  if (Number.isNaN(d.getTime())) return '';
  return strftime(
    { y: d.getFullYear(), mo: d.getMonth() + 1, d: d.getDate(), h: d.getHours(), mi: d.getMinutes(), s: d.getSeconds(), wd: d.getDay() },
    layout,
  );
}

/**
 * A date a picture carries ("2024:12:31 23:59:58", the camera's own clock, no
 * zone) in the page's date layout; other texts come back as they are, a blank
 * placeholder as ''.
 */
export function fmtTaken(text: unknown, layout = dateLayout): string {
  const t = typeof text === 'string' ? text.trim() : '';
  // Cameras without a clock write blanks and colons.
  if (/^[\s:]*$/.test(t)) return '';
  const m = /^(\d{4})[:-](\d{2})[:-](\d{2})[ T](\d{2}):(\d{2})(?::(\d{2}))?/.exec(t);
  if (!m) return t;
  const [y, mo, d, h, mi, s] = m.slice(1).map((v) => Number(v ?? 0));
  if (mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || s > 60) return t;
  const wd = new Date(Date.UTC(y, mo - 1, d)).getUTCDay();
  return strftime({ y, mo, d, h, mi, s, wd }, layout);
}

const collator = new Intl.Collator(undefined, { numeric: true, sensitivity: 'base' });

/**
 * Natural order (file2 before file10, case and accents ignored); ties are
 * broken by code units so that sorting is total and repeatable.
 */
export function natCmp(a: string, b: string): number {
  const c = collator.compare(a, b);
  if (c !== 0) return c;
  return a < b ? -1 : a > b ? 1 : 0;
}

/** The text to show for a rejected call. */
export function errText(e: unknown): string {
  if (e !== null && typeof e === 'object') {
    const m = (e as { message?: unknown }).message;
    if (typeof m === 'string' && m !== '') return m;
  }
  return String(e);
}

/** Folder part of a Windows or POSIX path. */
export function dirOf(path: string): string {
  const p = path ?? '';
  const i = Math.max(p.lastIndexOf('\\'), p.lastIndexOf('/'));
  return i <= 0 ? p : p.slice(0, i);
}

// The two icons are drawn by the style sheet (classes ic-open, ic-reveal), not
// as inline SVG: a result page holds hundreds of these buttons, and parsing an
// SVG element per button was most of the cost of turning a page.

/** Icon button that opens a file with its program (served by the shell's click handler). */
export function openBtn(path: string, name: string): string {
  const label = esc('Open ' + readable(name));
  return `<button type="button" class="icon-btn ic-open" data-open="${esc(path)}" title="${label}" aria-label="${label}"></button>`;
}

/** Icon button that shows a file in its folder. */
export function revealBtn(path: string): string {
  return `<button type="button" class="icon-btn ic-reveal" data-reveal="${esc(path)}" title="Show in folder" aria-label="Show in folder"></button>`;
}
