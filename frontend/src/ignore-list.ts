// The ignore list's section under a result tab's toolbar: an "Ignored (N)"
// switch that opens the entries the tab's search hides, each with its way
// back, and the removal of entries that no longer match their files.

import { api, list, type IgnoredEntry } from './bridge';
import { errText, fmtNum, fmtSize, readable } from './format';
import { setStatus } from './status';

export interface IgnoreListOptions {
  /** Prefix of the ids: `${prefix}ShowIgnored` and `${prefix}IgnoredList`. */
  prefix: string;
  /** The section follows this toolbar; its switch is the toolbar's last button. */
  toolbar: HTMLElement;
  statusId: string;
  dbPath: () => string;
  /** The kinds of entry this tab's search hides. */
  kinds: IgnoredEntry['Kind'][];
  /** What the tab calls its files: "files" or "pictures". */
  noun: string;
}

export interface IgnoreList {
  /** Reads the list again and shows it. */
  refresh(): Promise<void>;
}

/** What an entry stands for, in its row. */
export function entryKind(e: IgnoredEntry): string {
  switch (e.Kind) {
    case 'group':
      return `Group of ${fmtNum(e.Files)}`;
    case 'similar':
      return `${fmtNum(e.Files)} similar`;
    case 'picture':
      return 'Picture';
    default:
      return 'File';
  }
}

/** The line over entries that no longer match, or '' when all match. */
export function staleLine(stale: number): string {
  if (stale <= 0) return '';
  return stale === 1
    ? '1 entry no longer matches: its files changed or are gone from the index. '
    : `${fmtNum(stale)} entries no longer match: their files changed or are gone from the index. `;
}

/**
 * Adds an ignore entry through `add`; once stored, `paths` leave the view,
 * the status says `done` and the section is read again.
 */
export async function ignoreAndHide(
  add: () => Promise<unknown>,
  paths: string[],
  done: string,
  statusId: string,
  hide: (paths: Set<string>) => void,
  section: IgnoreList | null,
): Promise<void> {
  try {
    await add();
  } catch (e) {
    setStatus(statusId, 'Error: ' + errText(e), 'error');
    return;
  }
  hide(new Set(paths));
  setStatus(statusId, done, 'ok');
  void section?.refresh();
}

export function mountIgnoreList(o: IgnoreListOptions): IgnoreList {
  let entries: IgnoredEntry[] = [];
  const toggle = document.createElement('button');
  toggle.type = 'button';
  toggle.id = `${o.prefix}ShowIgnored`;
  toggle.className = 'quiet';
  toggle.hidden = true;
  toggle.setAttribute('aria-controls', `${o.prefix}IgnoredList`);
  toggle.setAttribute('aria-expanded', 'false');
  const box = document.createElement('div');
  box.id = `${o.prefix}IgnoredList`;
  box.className = 'ignored-list';
  box.hidden = true;

  function render(): void {
    const n = entries.length;
    toggle.textContent = `Ignored (${fmtNum(n)})`;
    toggle.hidden = n === 0 && box.hidden;
    box.replaceChildren();
    if (n === 0) {
      const p = document.createElement('p');
      p.className = 'ignored-empty';
      p.textContent = 'Nothing is ignored.';
      box.append(p);
      return;
    }
    const head = document.createElement('p');
    head.className = 'ignored-head';
    head.textContent = `Ignored groups and ${o.noun} are not shown in the results. Take one back to see it at the next search.`;
    box.append(head);
    const stale = entries.filter((e) => e.Stale);
    if (stale.length > 0) {
      // An entry whose files changed or went hides nothing; left alone they
      // would pile up here for good.
      const line = document.createElement('p');
      line.className = 'ignored-head ignored-stale-head';
      line.textContent = staleLine(stale.length);
      const drop = document.createElement('button');
      drop.type = 'button';
      drop.className = 'quiet';
      drop.dataset.unignoreStale = stale.map((e) => e.Id).join(',');
      drop.textContent = stale.length === 1 ? 'Remove it' : 'Remove them';
      line.append(drop);
      box.append(line);
    }
    const ul = document.createElement('ul');
    for (const e of entries) {
      const li = document.createElement('li');
      if (e.Stale) {
        li.className = 'stale';
        li.title = 'No longer matches: a file changed or is gone from the index';
      }
      const kind = document.createElement('span');
      kind.className = 'ignored-kind';
      kind.textContent = entryKind(e);
      const path = document.createElement('span');
      path.className = 'ignored-path';
      path.textContent = readable(e.Path);
      path.title = readable(e.Path);
      const size = document.createElement('span');
      size.className = 'ignored-size';
      size.textContent = fmtSize(e.FileSize);
      const back = document.createElement('button');
      back.type = 'button';
      back.className = 'quiet';
      back.textContent = e.Stale ? 'Remove' : 'Take back';
      back.dataset.unignore = String(e.Id);
      li.append(kind, path, size);
      if (e.Stale) {
        const mark = document.createElement('span');
        mark.className = 'ignored-stale';
        mark.textContent = 'no longer matches';
        li.append(mark);
      }
      li.append(back);
      ul.append(li);
    }
    box.append(ul);
  }

  async function refresh(): Promise<void> {
    try {
      const r = await api.ListIgnored(o.dbPath());
      entries = r.Error ? [] : list(r.Entries).filter((e) => o.kinds.includes(e.Kind));
    } catch {
      entries = [];
    }
    render();
  }

  async function unignore(ids: number[]): Promise<void> {
    const stale = ids.every((id) => entries.find((e) => e.Id === id)?.Stale);
    try {
      await api.UnignoreEntries(ids, o.dbPath());
    } catch (e) {
      setStatus(o.statusId, 'Error: ' + errText(e), 'error');
      return;
    }
    setStatus(
      o.statusId,
      stale
        ? `${ids.length === 1 ? '1 entry' : `${fmtNum(ids.length)} entries`} that no longer matched removed from the ignore list.`
        : 'Taken back: it shows again at the next search.',
      'ok',
    );
    await refresh();
  }

  toggle.addEventListener('click', () => {
    box.hidden = !box.hidden;
    toggle.setAttribute('aria-expanded', box.hidden ? 'false' : 'true');
    if (!box.hidden) void refresh();
  });
  box.addEventListener('click', (e) => {
    const t = e.target as HTMLElement;
    const b = t.closest<HTMLButtonElement>('button[data-unignore]');
    const all = t.closest<HTMLButtonElement>('button[data-unignore-stale]');
    if (b) void unignore([Number(b.dataset.unignore)]);
    else if (all) void unignore((all.dataset.unignoreStale ?? '').split(',').map(Number));
  });
  o.toolbar.append(toggle);
  o.toolbar.after(box);
  return { refresh };
}
