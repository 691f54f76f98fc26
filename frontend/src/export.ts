// "Export…" of the result lists: the back end writes the text (the formats of
// the command line). Where the desktop can show a save chooser (the window,
// browser mode on the desktop) the back end saves it there; otherwise the
// browser downloads it, since the person at the page may sit at another machine.

import { api, type ExportFormat, type ExportKind } from './bridge';
import { dialog, message } from './dialog';
import { errText } from './format';
import { desktopPickers } from './pick';
import { setStatus } from './status';

const FILE_NAMES: Record<ExportKind, string> = {
  dupes: 'dorvane-duplicates',
  compare: 'dorvane-comparison',
  search: 'dorvane-search',
  sizes: 'dorvane-sizes',
  quarantine: 'dorvane-quarantine',
};

/** The button's markup; `id` names it for the tab's wiring. */
export function exportButtonHtml(id: string): string {
  return `<button type="button" id="${id}" class="quiet export-btn" title="Save this list as CSV or JSON">Export…</button>`;
}

/** Hands text to the browser as a file download. */
function download(text: string, name: string, type: string): void {
  const url = URL.createObjectURL(new Blob([text], { type }));
  const a = document.createElement('a');
  a.href = url;
  a.download = name;
  a.hidden = true;
  document.body.append(a);
  a.click();
  a.remove();
  setTimeout(() => URL.revokeObjectURL(url), 60_000);
}

/**
 * Asks for the format and exports the list; the outcome goes to the tab's
 * status line, a failure to a message.
 */
export async function exportList(kind: ExportKind, statusId: string, dbPath = ''): Promise<void> {
  const format = (await dialog({
    title: 'Export list',
    text: 'CSV opens in a spreadsheet; JSON is for scripts. Both hold the whole list, not only the page on screen.',
    buttons: [
      { label: 'Cancel', value: null },
      { label: 'JSON', value: 'json' },
      { label: 'CSV', value: 'csv', kind: 'primary' },
    ],
    cancelValue: null,
  })) as ExportFormat | null;
  if (!format) return;
  try {
    if (await desktopPickers()) {
      const path = await api.SaveExport(kind, format, dbPath);
      if (path) setStatus(statusId, `Exported to ${path}`, 'ok');
      return;
    }
    const text = await api.GetExportText(kind, format, dbPath);
    const name = `${FILE_NAMES[kind]}.${format}`;
    download(text, name, format === 'json' ? 'application/json' : 'text/csv');
    setStatus(statusId, `Exported as ${name} (see the browser's downloads)`, 'ok');
  } catch (e) {
    void message('Export failed', errText(e));
  }
}
