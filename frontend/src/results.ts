// What the three result tabs share around their table: the pager, the
// selection bar with its "will be freed" readout, the "Verify full hash
// before deleting" boxes (three views of one setting), and the two flows
// that act on a selection: deleting and copying or moving.

import { api, list, on, type CopyAction, type DeleteResult } from './bridge';
import { confirmDanger, dialog, message } from './dialog';
import { esc, errText, fmtFiles, fmtNum, fmtSize, readable } from './format';
import { refreshConfigEditor, refreshInfo } from './hooks';
import { block, runJob } from './jobs';
import { pickFolder } from './pick';
import type { ProgressBar } from './progress';
import { setStatus } from './status';

// ------------------------------------------------------------ markup

export interface SelBarButton {
  id: string;
  label: string;
  kind?: 'danger' | '';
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
    .map((b) => `<button type="button" id="${b.id}" data-start${b.kind ? ` class="${b.kind}"` : ''}>${esc(b.label)}</button>`)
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

export function updateSelBar(
  textId: string,
  btnId: string,
  count: number,
  bytes: number,
  verb = 'Delete',
  noDelete = false,
): void {
  const box = document.getElementById(textId);
  if (box) {
    box.replaceChildren();
    if (count === 0) {
      box.className = 'sel-text quiet';
      box.textContent = 'Nothing selected';
    } else {
      box.className = 'sel-text';
      const n = document.createElement('span');
      n.className = 'sel-count';
      n.textContent = fmtNum(count);
      const size = document.createElement('span');
      size.className = noDelete ? 'sel-size' : 'sel-size sel-readout';
      size.textContent = fmtSize(bytes);
      box.append(n, (count === 1 ? ' file' : ' files') + ' selected  ·  ', size);
      if (!noDelete) box.append(' will be freed');
    }
  }
  const btn = document.getElementById(btnId);
  if (btn) btn.textContent = count > 0 ? `${verb} ${fmtFiles(count)}` : verb;
  block(btnId, count === 0);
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

/** The progress object of the tab that is deleting; "verify-progress" drives it. */
let verifyTarget: ProgressBar | null = null;

let installed = false;

/** Installs the verify boxes' handling and the verification progress once. */
export function initResults(): void {
  if (installed) return;
  installed = true;
  document.addEventListener('change', onVerifyChange);
  on('verify-progress', (done, total) => {
    verifyTarget?.update('verify', done, total, 'Verifying files before deleting…');
  });
}

// ------------------------------------------------------------ delete flow

export interface DeleteFlowOptions {
  count: number;
  bytes: number;
  note?: string;
  progress: ProgressBar;
  statusId: string;
  call: () => Promise<DeleteResult>;
}

/** The question before a delete. */
export function deleteQuestion(count: number, bytes: number, note: string | undefined, verify: boolean): string {
  let text = `${fmtFiles(count)} (${fmtSize(bytes)}) will be deleted from disk. This cannot be undone.`;
  if (note) text += '\n\n' + note;
  if (!verify) text += '\n\nFull-hash verification is off: files are compared only by size and the first hash chunk.';
  return text;
}

/**
 * Asks, deletes as the job "delete" and reports. Resolves with the paths
 * that are gone from disk (the tab drops exactly those), or null when the
 * user cancelled, another job runs, or the call failed.
 */
export async function deleteFlow(o: DeleteFlowOptions): Promise<Set<string> | null> {
  const title = `Delete ${fmtFiles(o.count)}?`;
  const ok = await confirmDanger(title, deleteQuestion(o.count, o.bytes, o.note, verifyOn()), `Delete ${fmtFiles(o.count)}`);
  if (!ok) return null;
  let deleted: Set<string> | null = null;
  await runJob('delete', async () => {
    verifyTarget = o.progress;
    o.progress.start('Deleting…');
    try {
      const r = await o.call();
      deleted = new Set(list(r?.Deleted));
      const problems = list(r?.Problems);
      const summary = r?.Summary ?? '';
      // Problems name files, which may carry bytes that are not UTF-8.
      const shown = problems.map(readable);
      setStatus(o.statusId, readable(summary || r?.Message || ''), problems.length > 0 ? 'warn' : 'ok', shown);
      if (problems.length > 0) void message('Some files were not deleted', readable(summary), shown);
    } catch (err) {
      setStatus(o.statusId, 'Error: ' + errText(err), 'error');
    } finally {
      verifyTarget = null;
      o.progress.done();
      refreshInfo();
    }
  });
  return deleted;
}

// ------------------------------------------------------------ copy and move

/** "3 files copied, 2 skipped", or "Nothing copied". */
export function copySummary(copied: number, moved: number, skipped: number): string {
  const parts: string[] = [];
  if (copied > 0) parts.push(`${fmtFiles(copied)} copied`);
  if (moved > 0) parts.push(`${fmtFiles(moved)} moved`);
  if (skipped > 0) parts.push(`${skipped} skipped`);
  return parts.length > 0 ? parts.join(', ') : 'Nothing copied';
}

/**
 * Asks for a destination and, when names collide there, what to do; copies
 * or moves as the job "copy". Resolves with the source paths that were
 * copied or moved, or null.
 */
export async function copyMoveFlow(paths: string[], move: boolean, statusId: string): Promise<Set<string> | null> {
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
          { label: 'Skip them', value: 'skip' },
          { label: 'Keep both', value: 'rename', kind: 'primary' },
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
    setStatus(statusId, `${move ? 'Moving' : 'Copying'} ${fmtFiles(paths.length)}…`);
    try {
      const r = await api.CopyFiles(paths, dest, chosen, move);
      const errors = list(r?.Errors);
      const text = copySummary(r?.Copied ?? 0, r?.Moved ?? 0, r?.Skipped ?? 0) + ' to ' + readable(dest);
      setStatus(statusId, text, errors.length > 0 ? 'warn' : 'ok', errors.map(readable));
      done = new Set(list(r?.Done));
    } catch (err) {
      setStatus(statusId, 'Error: ' + errText(err), 'error');
    }
  });
  return done;
}
