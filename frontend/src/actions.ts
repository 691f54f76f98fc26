// Document-wide click handling for the Open and Show-in-folder buttons of
// every table, and for check-box cells that act as one big click target.

import { api } from './bridge';
import { message } from './dialog';
import { errText } from './format';
import { desktopPickers } from './pick';

function onFileButton(e: MouseEvent): void {
  const b = (e.target as Element | null)?.closest?.<HTMLElement>('[data-open], [data-reveal]');
  if (!b) return;
  // The row under the button must not react as well.
  e.stopPropagation();
  e.preventDefault();
  const open = b.getAttribute('data-open');
  if (open !== null) {
    // Without a desktop where the program runs (browser mode on a server), the
    // person is elsewhere: the table shows the file in its preview instead.
    void desktopPickers().then((desktop) => {
      if (desktop) {
        // Failures are logged by the backend; the page shows nothing.
        api.OpenFile(open).catch(() => {});
      } else {
        b.dispatchEvent(new CustomEvent('preview-open', { bubbles: true, detail: open }));
      }
    });
    return;
  }
  const path = b.getAttribute('data-reveal') ?? '';
  api.ShowInFolder(path).then(
    (text: unknown) => {
      if (typeof text === 'string' && text !== '') void message('Could not open the folder', text);
    },
    (err) => void message('Could not open the folder', errText(err)),
  );
}

function onCheckCell(e: MouseEvent): void {
  const target = e.target as Element | null;
  const cell = target?.closest?.('td.chk');
  if (!cell) return;
  const box = cell.querySelector<HTMLInputElement>('input[type="checkbox"]');
  if (!box || box === target || box.disabled) return;
  // A label around the box already forwards the click.
  if (target?.closest('label')?.contains(box)) return;
  box.click();
}

export function initActions(): void {
  void desktopPickers().then((desktop) => document.documentElement.classList.toggle('no-desktop', !desktop));
  document.addEventListener('click', onFileButton, true);
  document.addEventListener('click', onCheckCell);
}
