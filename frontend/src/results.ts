// What the three result tabs share around their table: the pager, the
// selection bar with its "will be freed" readout, the "Verify full hash
// before deleting" boxes (three views of one setting), the choice of which
// removal (delete or move to quarantine) is the red button, and the flows
// that act on a selection: removing and copying or moving.

import { api, list, on, type CopyAction, type DeleteResult, type ReplacementGain, type ReplacementSupport } from './bridge';
import { confirmDanger, dialog, message } from './dialog';
import { esc, errText, fmtFiles, fmtNum, fmtSize, readable } from './format';
import { refreshConfigEditor, refreshInfo } from './hooks';
import { block, runJob } from './jobs';
import { pickFolder } from './pick';
import type { ProgressBar } from './progress';
import { outcomeStatus, setStatus } from './status';

// ------------------------------------------------------------ removal actions

/**
 * The ways a selection leaves the archive: deleted, moved into the
 * quarantine, or kept by name while its storage goes (a hard link to the
 * copy that stays, or a clone sharing its storage).
 */
export type RemoveAction = 'delete' | 'quarantine' | 'link' | 'clone';

/** A configured value as an action; anything unknown counts as "delete", the older behaviour. */
export function parseAction(v: unknown): RemoveAction {
  return v === 'quarantine' ? 'quarantine' : 'delete';
}

/** The class of an action's button: the configured default is the red one, the other plain. */
export function actionClass(action: RemoveAction, defaultAction: RemoveAction): 'danger' | '' {
  return action === defaultAction ? 'danger' : '';
}

let defaultAction: RemoveAction = 'delete';

export function currentDefaultAction(): RemoveAction {
  return defaultAction;
}

/** Applies the configured default to every removal button of the page. */
export function setDefaultAction(v: unknown): void {
  defaultAction = parseAction(v);
  document.querySelectorAll<HTMLButtonElement>('button[data-remove]').forEach((b) => {
    const cls = actionClass(b.dataset.remove as RemoveAction, defaultAction);
    b.classList.toggle('danger', cls === 'danger');
  });
  document.querySelectorAll<HTMLButtonElement>('[data-default-action]').forEach((b) => {
    const on = b.dataset.defaultAction === defaultAction;
    b.classList.toggle('on', on);
    b.setAttribute('aria-pressed', on ? 'true' : 'false');
  });
}

// ------------------------------------------------------------ replacement menu

/**
 * The menu of replacements at the front of a selection bar's actions: a
 * choice runs `pick` and the menu goes back to its prompt.
 */
export function addReplaceMenu(barTextId: string, id: string, pick: (how: 'link' | 'clone') => void): void {
  const actions = document.getElementById(barTextId)?.parentElement?.querySelector('.sel-actions');
  if (!actions) return;
  const menu = document.createElement('select');
  menu.id = id;
  menu.dataset.start = '';
  menu.setAttribute('aria-label', 'Replace the selected copies');
  for (const [value, label] of [
    ['', 'Replace…'],
    ['link', 'Replace with hard link'],
    ['clone', 'Replace with clone'],
  ]) {
    const o = document.createElement('option');
    o.value = value;
    o.textContent = label;
    menu.append(o);
  }
  menu.addEventListener('change', () => {
    const how = menu.value;
    menu.value = '';
    if (how === 'link' || how === 'clone') pick(how);
  });
  actions.prepend(menu);
}

/**
 * Why each replacement cannot be chosen now: the volume's answer, or `off`
 * (a reason of the tab) for both; empty where it can.
 */
export function replaceReasons(support: ReplacementSupport | null, off: string): { link: string; clone: string } {
  if (off) return { link: off, clone: off };
  if (support === null) return { link: 'Find duplicates first', clone: 'Find duplicates first' };
  return { link: support.Link, clone: support.Clone };
}

/** Disables the choices the volume cannot do, each with its reason, and the menu while nothing is selected. */
export function updateReplaceMenu(id: string, count: number, reasons: { link: string; clone: string }): void {
  const menu = document.getElementById(id) as HTMLSelectElement | null;
  if (!menu) return;
  for (const opt of Array.from(menu.options)) {
    const how = opt.value as 'link' | 'clone' | '';
    if (!how) continue;
    const why = reasons[how];
    opt.disabled = why !== '';
    const base = how === 'link' ? 'Replace with hard link' : 'Replace with clone';
    opt.textContent = why ? `${base} (not here)` : base;
    opt.title = why ? `Not possible on this volume: ${readable(why)}` : '';
  }
  menu.title =
    reasons.link && reasons.clone
      ? `Not possible here: ${readable(reasons.link)}${reasons.clone !== reasons.link ? '; ' + readable(reasons.clone) : ''}`
      : 'Keep the selected names and free their space: a hard link to the copy that stays, or a clone sharing its storage';
  block(id, count === 0);
}

// ------------------------------------------------------------ markup

export interface SelBarButton {
  id: string;
  label: string;
  kind?: 'danger' | '';
  /** A removal button: red when its action is the configured default. */
  remove?: RemoveAction;
}

/**
 * The selection bar at the bottom of a result tab: the text, the verify box
 * with the tab's tooltip, and the action buttons (all start buttons).
 */
export function selBarHtml(textId: string, verifyTitle: string | null, buttons: SelBarButton[]): string {
  const verify =
    verifyTitle === null
      ? ''
      : `<label class="verify" title="${esc(verifyTitle)}"><input type="checkbox" class="verify-box" checked> Verify full hash before deleting</label>`;
  const btns = buttons
    .map((b) => {
      const kind = b.remove ? actionClass(b.remove, defaultAction) : b.kind;
      const remove = b.remove ? ` data-remove="${b.remove}"` : '';
      return `<button type="button" id="${b.id}" data-start${remove}${kind ? ` class="${kind}"` : ''}>${esc(b.label)}</button>`;
    })
    .join('');
  return `<div class="selbar"><div class="sel-text" id="${textId}" aria-live="polite"></div>${verify}<div class="sel-actions">${btns}</div></div>`;
}

/**
 * A result panel: a head row with the tab's controls on the left and the
 * pager on the right, then the scrolling list.
 */
export function panelHtml(headHtml: string, pagerId: string, listId: string): string {
  return (
    `<div class="panel"><div class="panel-head">${headHtml}<div class="pager" id="${pagerId}"></div></div>` +
    `<div class="panel-body" id="${listId}"></div></div>`
  );
}

// ------------------------------------------------------------ pager

/** The pager's text: "1–100 of 250", "12 shown", or empty for an empty list. */
export function pagerText(page: number, total: number, pageSize: number): string {
  if (total <= pageSize) return total > 0 ? `${fmtNum(total)} shown` : '';
  const first = page * pageSize + 1;
  const last = Math.min(total, (page + 1) * pageSize);
  return `${fmtNum(first)}–${fmtNum(last)} of ${fmtNum(total)}`;
}

/** Number of pages of a list (at least one) and the page clamped into it. */
export function clampPage(page: number, total: number, pageSize: number): { page: number; pages: number } {
  const pages = Math.max(1, Math.ceil(total / pageSize));
  return { page: Math.min(Math.max(0, page), pages - 1), pages };
}

/** The ids and callbacks of the controls a list of groups has. */
export interface GroupControls {
  keep: string;
  none: string;
  filter: string;
  sort: string;
  list: string;
  onRule: (rule: string) => void;
  onNone: () => void;
  /** The filter text or the sort changed: the view starts again at its first page. */
  onView: (change: { filter?: string; sort?: string }) => void;
  onIgnoreGroup: (group: number) => void;
  onIgnoreFile: (file: number) => void;
}

/**
 * Wires the keep-rule menu (back to its prompt at once, so the same rule can
 * be chosen again), Select none, the filter (after 200 ms without typing), the
 * sort, and the list's ignore buttons (caught before the row's own click).
 */
export function wireGroupControls(c: GroupControls): void {
  const keep = document.getElementById(c.keep) as HTMLSelectElement | null;
  keep?.addEventListener('change', () => {
    const v = keep.value;
    keep.value = '';
    if (v) c.onRule(v);
  });
  document.getElementById(c.none)?.addEventListener('click', () => c.onNone());
  const filter = document.getElementById(c.filter) as HTMLInputElement | null;
  let filterTimer: ReturnType<typeof setTimeout> | undefined;
  filter?.addEventListener('input', () => {
    clearTimeout(filterTimer);
    filterTimer = setTimeout(() => c.onView({ filter: filter.value }), 200);
  });
  const sort = document.getElementById(c.sort) as HTMLSelectElement | null;
  sort?.addEventListener('change', () => c.onView({ sort: sort.value }));
  document.getElementById(c.list)?.addEventListener(
    'click',
    (e) => {
      const t = e.target as HTMLElement;
      const g = t.closest<HTMLButtonElement>('button[data-ignore-group]');
      const f = t.closest<HTMLButtonElement>('button[data-ignore-file]');
      if (!g && !f) return;
      e.stopPropagation();
      if (g) c.onIgnoreGroup(Number(g.dataset.ignoreGroup));
      else if (f) c.onIgnoreFile(Number(f.dataset.ignoreFile));
    },
    true,
  );
}

export function renderPager(
  id: string,
  page: number,
  pageCount: number,
  total: number,
  pageSize: number,
  onPage: (page: number) => void,
): void {
  const box = document.getElementById(id);
  if (!box) return;
  box.replaceChildren();
  const text = document.createElement('span');
  text.className = 'pager-text';
  text.textContent = pagerText(page, total, pageSize);
  box.append(text);
  if (total <= pageSize) return;
  const mk = (label: string, aria: string, to: number, disabled: boolean) => {
    const b = document.createElement('button');
    b.type = 'button';
    b.className = 'pager-btn';
    b.textContent = label;
    b.setAttribute('aria-label', aria);
    b.title = aria;
    b.disabled = disabled;
    b.addEventListener('click', () => onPage(to));
    box.append(b);
  };
  mk('‹', 'Previous page', page - 1, page <= 0);
  mk('›', 'Next page', page + 1, page >= pageCount - 1);
}

// ------------------------------------------------------------ selection bar

export interface SelBarState {
  textId: string;
  deleteId: string;
  /** The "Move to quarantine" button beside Delete. */
  quarantineId?: string;
  count: number;
  bytes: number;
  /** The view cannot delete (the new files of a comparison): no readout. */
  noDelete?: boolean;
  /** A second, smaller line under the count. */
  note?: string;
  /** Why the quarantine button cannot act here; it stays disabled with this as its reason. */
  quarantineOff?: string;
}

/**
 * Labels of the removal buttons for a selection of `count` files. Only the
 * red one names the count: the bar has no room for two long labels beside
 * Copy and Move.
 */
export function removeLabels(count: number, def: RemoveAction): Record<'delete' | 'quarantine', string> {
  const n = count > 0 ? fmtFiles(count) : '';
  return {
    delete: def === 'delete' && n ? `Delete ${n}` : 'Delete',
    quarantine: def === 'quarantine' && n ? `Move ${n} to quarantine` : 'Move to quarantine',
  };
}

/**
 * The words after the selection's size: what the red button's removal does
 * with it. A move to the quarantine frees nothing until the quarantine is
 * emptied, so its figure is not called freed (the bar has room for few words).
 */
export function freedReadout(action: RemoveAction): string {
  return action === 'quarantine' ? ' to quarantine' : ' will be freed';
}

export function updateSelBar(s: SelBarState): void {
  const box = document.getElementById(s.textId);
  if (box) {
    box.replaceChildren();
    if (s.count === 0) {
      box.className = 'sel-text quiet';
      box.textContent = 'Nothing selected';
    } else {
      box.className = 'sel-text';
      const line = document.createElement('div');
      line.className = 'sel-line';
      const n = document.createElement('span');
      n.className = 'sel-count';
      n.textContent = fmtNum(s.count);
      const size = document.createElement('span');
      size.className = s.noDelete ? 'sel-size' : 'sel-size sel-readout';
      size.textContent = fmtSize(s.bytes);
      line.append(n, (s.count === 1 ? ' file' : ' files') + ' selected  ·  ', size);
      if (!s.noDelete) line.append(freedReadout(defaultAction));
      box.append(line);
      for (const text of [s.note, s.quarantineOff]) {
        if (!text) continue;
        const note = document.createElement('div');
        note.className = 'sel-note';
        note.textContent = text;
        box.append(note);
      }
    }
  }
  const labels = removeLabels(s.count, defaultAction);
  const del = document.getElementById(s.deleteId);
  if (del) del.textContent = labels.delete;
  block(s.deleteId, s.count === 0);
  if (s.quarantineId) {
    const q = document.getElementById(s.quarantineId);
    if (q) {
      q.textContent = labels.quarantine;
      q.title = s.quarantineOff ?? '';
    }
    block(s.quarantineId, s.count === 0 || !!s.quarantineOff);
  }
}

// ------------------------------------------------------------ verify boxes

function verifyBoxes(): HTMLInputElement[] {
  return Array.from(document.querySelectorAll<HTMLInputElement>('input.verify-box'));
}

/** The one setting behind every verify box. */
export function verifyOn(): boolean {
  const b = verifyBoxes()[0];
  return b ? b.checked : true;
}

function onVerifyChange(e: Event): void {
  const t = e.target as HTMLInputElement;
  if (!t.classList?.contains('verify-box')) return;
  const value = t.checked;
  const before = !value;
  for (const b of verifyBoxes()) b.checked = value;
  api.SetVerifyBeforeDelete(value).then(
    () => refreshConfigEditor(),
    (err) => {
      for (const b of verifyBoxes()) b.checked = before;
      void message('Setting not saved', errText(err));
    },
  );
}

/** The progress object of the tab that is removing files; "verify-progress" drives it. */
let verifyTarget: ProgressBar | null = null;
let verifyLabel = '';
/** The progress of the running copy, move, removal or restore; "file-progress" drives it. */
let fileTarget: ProgressBar | null = null;
let fileLabel = '';

/** Shows the file job's progress in `bar` under `label` (null: nowhere). */
export function followFileProgress(bar: ProgressBar | null, label = ''): void {
  fileTarget = bar;
  fileLabel = label;
}

/** Asks the running file job to stop after the file at hand. */
export function stopFileJob(): void {
  api.StopFileJob().catch((e) => console.error('StopFileJob:', e));
}

let installed = false;

/** Installs the verify boxes' handling and the verification progress once. */
export function initResults(): void {
  if (installed) return;
  installed = true;
  document.addEventListener('change', onVerifyChange);
  on('verify-progress', (done, total) => {
    verifyTarget?.update('verify', done, total, verifyLabel);
  });
  on('file-progress', (done, total) => {
    fileTarget?.update('files', done, total, fileLabel);
  });
}

// ------------------------------------------------------------ removal flow

export interface DeleteFlowOptions {
  /** Deleting unless told otherwise. */
  action?: RemoveAction;
  count: number;
  bytes: number;
  note?: string;
  progress: ProgressBar;
  statusId: string;
  call: () => Promise<DeleteResult>;
  /**
   * How many of the files have no other copy in the index. The question of a
   * delete then says so and offers `quarantine` as the safe choice.
   */
  alone?: number;
  /** The move to the quarantine offered instead of such a delete. */
  quarantine?: () => Promise<DeleteResult>;
  /** Told which removal the user chose, before it runs. */
  chosen?: (action: RemoveAction) => void;
  /** The question's text in place of the usual one (files that are not copies of each other). */
  question?: string;
  /** Measures what a replacement would free, before the question; without it the question says "up to". */
  gain?: () => Promise<ReplacementGain>;
}

/** The warning of a delete question when files have no other copy; empty when all have one. */
export function aloneWarning(alone: number, count: number): string {
  if (alone <= 0) return '';
  if (count === 1) return 'This file has no other copy in the index: it will be gone for good.';
  if (alone === count) return `None of these ${fmtNum(count)} files has another copy in the index: they will be gone for good.`;
  return `${fmtNum(alone)} of these files ${alone === 1 ? 'has' : 'have'} no other copy in the index: ${alone === 1 ? 'it' : 'they'} will be gone for good.`;
}

/** The words of each removal: question, button, progress and problem titles. */
const WORDS: Record<
  RemoveAction,
  { title: (files: string) => string; ok: (files: string) => string; busy: string; verify: string; problems: string }
> = {
  delete: {
    title: (f) => `Delete ${f}?`,
    ok: (f) => `Delete ${f}`,
    busy: 'Deleting…',
    verify: 'Verifying files before deleting…',
    problems: 'Some files were not deleted',
  },
  quarantine: {
    title: (f) => `Move ${f} to quarantine?`,
    ok: (f) => `Move ${f}`,
    busy: 'Moving to quarantine…',
    verify: 'Verifying files before moving…',
    problems: 'Some files were not moved',
  },
  link: {
    title: (f) => `Replace ${f} with hard links?`,
    ok: (f) => `Replace ${f}`,
    busy: 'Replacing with hard links…',
    verify: 'Verifying files before replacing…',
    problems: 'Some files were not replaced',
  },
  clone: {
    title: (f) => `Replace ${f} with clones?`,
    ok: (f) => `Replace ${f}`,
    busy: 'Replacing with clones…',
    verify: 'Verifying files before replacing…',
    problems: 'Some files were not replaced',
  },
};

/**
 * What a removal frees, as its question says it: a move to the quarantine
 * frees nothing until the quarantine is emptied; a link or a clone frees what
 * was measured (`gain`), or at most the selection's size when nothing was.
 * A delete's question names its size already.
 */
export function freedSentence(action: RemoveAction, bytes: number, gain?: ReplacementGain | null): string {
  if (action === 'delete') return '';
  if (action === 'quarantine') return 'The space is freed only when the quarantine is emptied.';
  if (!gain) return `Up to ${fmtSize(bytes)} will be freed.`;
  const few = (n: number, one: string, many: string) => (n === 1 ? `1 ${one}` : `${fmtNum(n)} ${many}`);
  let text = `${fmtSize(action === 'link' ? gain.Link : gain.Clone)} will be freed.`;
  if (action === 'link' && gain.LinkedAlready > 0) {
    text += ` ${few(gain.LinkedAlready, 'copy is', 'copies are')} already a name of a file that keeps another name: a link frees nothing there.`;
  }
  if (gain.SharedAlready > 0) {
    text += ` ${few(gain.SharedAlready, 'copy shares', 'copies share')} ${gain.SharedAlready === 1 ? 'its' : 'their'} storage with the copy that stays already: ${action === 'link' ? 'a link' : 'a clone'} frees nothing there.`;
  }
  return text;
}

/** The question before a removal. */
export function removeQuestion(
  action: RemoveAction,
  count: number,
  bytes: number,
  note: string | undefined,
  verify: boolean,
  gain?: ReplacementGain | null,
): string {
  const what = `${fmtFiles(count)} (${fmtSize(bytes)})`;
  const they = count === 1 ? 'It' : 'They';
  let text =
    action === 'delete'
      ? `${what} will be deleted from disk. This cannot be undone.`
      : action === 'link'
        ? `${what}: each name will lead to the copy that stays in its group (a hard link), so the name remains and its own storage goes. ` +
          `Linked names are one file: a later edit through any of them changes all of them.`
        : action === 'clone'
          ? `${what}: each will share its storage with the copy that stays in its group (a clone). ${they} remain files of their own; ` +
            `the file system compares the bytes itself and shares only what is identical.`
          : `${what} will be moved to the quarantine folder at the top of the scan root. ` +
            `${they} can be put back from the Info tab until the quarantine is emptied.`;
  const freed = freedSentence(action, bytes, gain);
  if (freed) text += ' ' + freed;
  if (note) text += '\n\n' + note;
  if (!verify) text += '\n\nFull-hash verification is off: files are compared only by size and the first hash chunk.';
  return text;
}

/** The question before a delete. */
export function deleteQuestion(count: number, bytes: number, note: string | undefined, verify: boolean): string {
  return removeQuestion('delete', count, bytes, note, verify);
}

/**
 * Asks, deletes or moves to the quarantine as the job "delete" and reports.
 * Resolves with the paths that are gone from their place (the tab drops
 * exactly those), or null when the user cancelled, another job runs, or the
 * call failed.
 */
export async function deleteFlow(o: DeleteFlowOptions): Promise<Set<string> | null> {
  let action = o.action ?? 'delete';
  let w = WORDS[action];
  const files = fmtFiles(o.count);
  let gain: ReplacementGain | null = null;
  if ((action === 'link' || action === 'clone') && o.gain) {
    // A measure that fails leaves the question at "up to": the replacement
    // itself reports what it freed.
    gain = await o.gain().catch(() => null);
  }
  const question = o.question ?? removeQuestion(action, o.count, o.bytes, o.note, verifyOn(), gain);
  const warning = action === 'delete' ? aloneWarning(o.alone ?? 0, o.count) : '';
  let call = o.call;
  if (warning && o.quarantine) {
    // Files that exist nowhere else: the question leads with that and makes
    // the quarantine, which can be undone, the ordinary answer.
    const answer = await dialog({
      title: w.title(files),
      text: `${warning}\n\n${question}\n\nThe quarantine keeps ${o.count === 1 ? "it" : "them"} until it is emptied.`,
      buttons: [
        { label: 'Cancel', value: null, focus: true },
        { label: `Move ${files} to quarantine`, value: 'quarantine', kind: 'primary' },
        { label: w.ok(files), value: 'delete', kind: 'danger' },
      ],
      cancelValue: null,
    });
    if (answer !== 'delete' && answer !== 'quarantine') return null;
    if (answer === 'quarantine') {
      action = 'quarantine';
      w = WORDS[action];
      call = o.quarantine;
    }
  } else {
    const text = warning ? `${warning}\n\n${question}` : question;
    // A delete cannot be undone, so its answer is the red button; a move to
    // the quarantine can, so its answer is the ordinary one.
    const ok =
      action === 'delete'
        ? await confirmDanger(w.title(files), text, w.ok(files))
        : (await dialog({
            title: w.title(files),
            text,
            buttons: [
              { label: 'Cancel', value: false, focus: true },
              { label: w.ok(files), value: true, kind: 'primary' },
            ],
            cancelValue: false,
          })) === true;
    if (!ok) return null;
  }
  o.chosen?.(action);
  let deleted: Set<string> | null = null;
  await runJob('delete', async () => {
    verifyTarget = o.progress;
    verifyLabel = w.verify;
    followFileProgress(o.progress, w.busy);
    o.progress.start(w.busy, stopFileJob);
    try {
      const r = await call();
      deleted = new Set(list(r?.Deleted));
      const problems = list(r?.Problems);
      const summary = r?.Summary ?? '';
      // Problems name files, which may carry bytes that are not UTF-8.
      const shown = problems.map(readable);
      setStatus(o.statusId, readable(summary || r?.Message || ''), outcomeStatus(r?.Kind), shown);
      if (problems.length > 0) void message(w.problems, readable(summary), shown);
    } catch (err) {
      setStatus(o.statusId, 'Error: ' + errText(err), 'error');
    } finally {
      verifyTarget = null;
      followFileProgress(null);
      o.progress.done();
      refreshInfo();
    }
  });
  return deleted;
}

// ------------------------------------------------------------ copy and move

/**
 * "3 files copied to D; 2 skipped, already in D", "Nothing copied: 9 skipped,
 * already in D": a skipped file went nowhere, so it is never "skipped to" D.
 */
export function copySummary(copied: number, moved: number, skipped: number, dest: string): string {
  const parts: string[] = [];
  if (copied > 0) parts.push(`${fmtFiles(copied)} copied`);
  if (moved > 0) parts.push(`${fmtFiles(moved)} moved`);
  const done = parts.length > 0 ? `${parts.join(', ')} to ${dest}` : 'Nothing copied';
  if (skipped <= 0) return parts.length > 0 ? done : `${done} to ${dest}`;
  return `${done}${parts.length > 0 ? '; ' : ': '}${fmtNum(skipped)} skipped, already in ${dest}`;
}

/**
 * Asks for a destination and, when names collide there, what to do; copies
 * or moves as the job "copy"; files placed in the scan root of dbPath enter
 * its index. Resolves with the source paths that were
 * copied or moved, or null.
 */
export async function copyMoveFlow(
  paths: string[],
  move: boolean,
  statusId: string,
  dbPath: string,
  progress?: ProgressBar,
): Promise<Set<string> | null> {
  const dest = await pickFolder();
  if (!dest) return null;
  let action: CopyAction | null = 'rename';
  try {
    const conflicts = list(await api.CheckFileConflicts(paths, dest));
    if (conflicts.length > 0) {
      const n = conflicts.length;
      action = (await dialog({
        title: `${fmtFiles(n)} ${n === 1 ? 'already exists' : 'already exist'} in the destination`,
        text: 'What should happen with these files?',
        details: conflicts.map(readable),
        cancelValue: null,
        buttons: [
          { label: 'Cancel', value: null },
          // Enter must change nothing in the destination.
          { label: 'Skip them', value: 'skip', kind: 'primary', focus: true },
          { label: 'Keep both', value: 'rename' },
          { label: 'Replace', value: 'overwrite', kind: 'danger' },
        ],
      })) as CopyAction | null;
    }
  } catch (err) {
    setStatus(statusId, 'Error: ' + errText(err), 'error');
    return null;
  }
  if (!action) return null;
  const chosen = action;
  let done: Set<string> | null = null;
  await runJob('copy', async () => {
    const busy = `${move ? 'Moving' : 'Copying'} ${fmtFiles(paths.length)}…`;
    setStatus(statusId, busy);
    followFileProgress(progress ?? null, busy);
    progress?.start(busy, stopFileJob);
    try {
      const r = await api.CopyFiles(paths, dest, chosen, move, dbPath);
      const errors = list(r?.Errors);
      const text = copySummary(r?.Copied ?? 0, r?.Moved ?? 0, r?.Skipped ?? 0, readable(dest));
      setStatus(statusId, text, errors.length > 0 ? 'warn' : 'ok', errors.map(readable));
      done = new Set(list(r?.Done));
    } catch (err) {
      setStatus(statusId, 'Error: ' + errText(err), 'error');
    } finally {
      followFileProgress(null);
      progress?.done();
    }
  });
  return done;
}
