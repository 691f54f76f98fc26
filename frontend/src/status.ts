// Status lines: one sentence in the style of its kind, optionally followed by
// a collapsible list of problems. Everything is plain text.

import type { OutcomeKind } from './bridge';
import { el } from './dom';

export type StatusKind = 'ok' | 'warn' | 'error' | '' | undefined | null;

/**
 * The status style of an operation's outcome kind: done is a success, done
 * with problems or stopped a warning, a refusal, a busy index or a failure an
 * error (nothing was done). An answer without a kind is an error too.
 */
export function outcomeStatus(kind: OutcomeKind | undefined): StatusKind {
  if (kind === 'done') return 'ok';
  if (kind === 'problems' || kind === 'stopped') return 'warn';
  return 'error';
}

export function setStatus(id: string, text: string, kind?: StatusKind, details?: string[] | null): void {
  const line = document.getElementById(id);
  if (!line) return;
  line.replaceChildren();
  line.className = 'status' + (kind ? ` status-${kind}` : '');
  line.append(el('div', 'status-text', text ?? ''));
  const problems = Array.isArray(details) ? details : [];
  if (problems.length > 0) {
    const box = el('details', 'problems');
    box.append(el('summary', '', problems.length === 1 ? '1 problem' : `${problems.length} problems`));
    const rows = el('div', 'problem-list');
    for (const p of problems) rows.append(el('div', 'problem', String(p)));
    box.append(rows);
    line.append(box);
  }
  line.hidden = false;
}

export function clearStatus(id: string): void {
  const line = document.getElementById(id);
  if (!line) return;
  line.hidden = true;
  line.replaceChildren();
  line.className = 'status';
}
