// The one modal dialog of the page. While it is open the rest of the page is
// inert, Tab stays inside the box and Escape answers with the cancel value.

import { el } from './dom';

export interface DialogButton {
  label: string;
  value: unknown;
  kind?: 'primary' | 'danger' | '';
  focus?: boolean;
}

export interface DialogOptions {
  title?: string;
  text?: string;
  details?: string[] | null;
  buttons?: DialogButton[];
  cancelValue?: unknown;
}

const MAX_DETAILS = 500;

let dialogResolve: ((v: unknown) => void) | null = null;
let dialogCancelValue: unknown = null;
let dialogReturnFocus: Element | null = null;

function parts() {
  return {
    layer: document.getElementById('dialogLayer')!,
    box: document.getElementById('dialog')!,
    title: document.getElementById('dialogTitle')!,
    text: document.getElementById('dialogText')!,
    details: document.getElementById('dialogDetails')!,
    buttons: document.getElementById('dialogButtons')!,
  };
}

export function dialogOpen(): boolean {
  return dialogResolve !== null;
}

function close(value: unknown): void {
  const p = parts();
  const resolve = dialogResolve;
  dialogResolve = null;
  p.layer.hidden = true;
  document.getElementById('app')?.removeAttribute('inert');
  const back = dialogReturnFocus;
  dialogReturnFocus = null;
  if (back instanceof HTMLElement && back.isConnected) back.focus();
  resolve?.(value);
}

export function dialog(options: DialogOptions): Promise<unknown> {
  const p = parts();
  // A dialog opened over another replaces it; the focus goes back to where
  // it was before the first one, and the earlier caller gets no answer.
  if (dialogResolve === null) dialogReturnFocus = document.activeElement;

  p.title.textContent = options.title ?? '';
  p.text.textContent = options.text ?? '';
  p.text.hidden = !options.text;

  const details = Array.isArray(options.details) ? options.details : [];
  p.details.replaceChildren();
  for (const d of details.slice(0, MAX_DETAILS)) p.details.append(el('div', 'problem', String(d)));
  if (details.length > MAX_DETAILS) {
    p.details.append(el('div', 'problem more', `… ${details.length - MAX_DETAILS} more`));
  }
  p.details.hidden = details.length === 0;

  const buttons: DialogButton[] =
    options.buttons && options.buttons.length > 0 ? options.buttons : [{ label: 'OK', value: true, kind: 'primary' }];
  dialogCancelValue = 'cancelValue' in options ? options.cancelValue : null;

  p.buttons.replaceChildren();
  const made = buttons.map((b) => {
    const btn = el('button', b.kind === 'primary' ? 'primary' : b.kind === 'danger' ? 'danger' : '', b.label);
    btn.type = 'button';
    btn.addEventListener('click', () => close(b.value));
    p.buttons.append(btn);
    return btn;
  });

  const promise = new Promise<unknown>((resolve) => {
    dialogResolve = resolve;
  });
  document.getElementById('app')?.setAttribute('inert', '');
  p.layer.hidden = false;
  p.details.scrollTop = 0;

  const focusIdx = buttons.findIndex((b) => b.focus);
  const primaryIdx = buttons.findIndex((b) => b.kind === 'primary');
  const target = made[focusIdx >= 0 ? focusIdx : primaryIdx >= 0 ? primaryIdx : made.length - 1];
  // Show the ring even after a mouse click: Enter answers with this button.
  target.focus({ focusVisible: true } as FocusOptions);
  return promise;
}

export function message(title: string, text?: string, details?: string[] | null): Promise<unknown> {
  return dialog({ title, text, details });
}

export function confirmDanger(title: string, text: string, okLabel: string): Promise<boolean> {
  return dialog({
    title,
    text,
    buttons: [
      { label: 'Cancel', value: false, focus: true },
      { label: okLabel, value: true, kind: 'danger' },
    ],
    cancelValue: false,
  }).then((v) => v === true);
}

function focusables(box: HTMLElement): HTMLElement[] {
  const sel = 'button, summary, a[href], input, select, textarea, [tabindex]';
  return Array.from(box.querySelectorAll<HTMLElement>(sel)).filter(
    (e) =>
      e.tabIndex !== -1 &&
      !(e as HTMLButtonElement).disabled &&
      e.getClientRects().length > 0,
  );
}

function onKey(e: KeyboardEvent): void {
  if (dialogResolve === null) return;
  if (e.key === 'Escape') {
    e.preventDefault();
    e.stopImmediatePropagation();
    close(dialogCancelValue);
    return;
  }
  if (e.key !== 'Tab') return;
  e.preventDefault();
  e.stopImmediatePropagation();
  const items = focusables(parts().box);
  if (items.length === 0) return;
  const i = items.indexOf(document.activeElement as HTMLElement);
  let next: number;
  if (e.shiftKey) next = i <= 0 ? items.length - 1 : i - 1;
  else next = i < 0 || i === items.length - 1 ? 0 : i + 1;
  items[next].focus();
}

/** Installs the keyboard handling and replaces the browser's alert box. */
export function initDialog(): void {
  // Capture phase on window runs before any handler on the document or below.
  window.addEventListener('keydown', onKey, true);
  // A click on the backdrop must not take the focus out of the dialog.
  const layer = document.getElementById('dialogLayer');
  layer?.addEventListener('mousedown', (e) => {
    if (e.target === layer) e.preventDefault();
  });
  window.alert = (text?: unknown) => {
    void message('', text === undefined ? '' : String(text));
  };
}
