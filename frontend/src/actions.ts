// Document-wide click handling for the Open and Show-in-folder buttons of
// every table, and for check-box cells that act as one big click target.

import { api } from './bridge';
import { message } from './dialog';
import { errText, readable } from './format';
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
      if (!desktop) {
        const shown = !b.dispatchEvent(
          new CustomEvent('preview-open', { bubbles: true, cancelable: true, detail: open }),
        );
        // A list without a preview pane: say why nothing opens.
        if (!shown) {
          void message(
            'Could not open the file',
            `Dorvane runs without a desktop here, so no program can show the file. The file is at ${readable(open)}`,
          );
        }
        return;
      }
      // The answer is the path when a program took the file, empty when none
      // did; the helper's own words are in the log, the page says it plainly.
      api.OpenFile(open).then(
        (answer) => {
          if (answer === '' && open.trim() !== '') void openFailed(open);
        },
        (err) => void message('Could not open the file', errText(err)),
      );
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

async function openFailed(path: string): Promise<void> {
  const there = await api.FileExists(path).catch(() => true);
  const text = there
    ? `No program on this computer opened it. The file is at ${readable(path)}`
    : `The file is no longer there: ${readable(path)}`;
  await message('Could not open the file', text);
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
