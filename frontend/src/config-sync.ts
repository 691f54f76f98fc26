// Brings the configuration in force into the page's fields.

import { api, type Config } from './bridge';
import { hooks } from './hooks';
import { setDefaultAction } from './results';
import { setDateLayout } from './format';
import { applyTheme } from './theme';

export type { Config };

/**
 * The separator of the system a root belongs to: a root the backend gave as
 * "/home/u" is a POSIX path, where a backslash is an ordinary character.
 */
export function pathSep(root: string): '/' | '\\' {
  return root.startsWith('/') ? '/' : '\\';
}

/** The configured database: scan root, a separator unless it already ends in one, file name. */
export function configuredDBPath(cfg: Partial<Config>): string {
  const root = cfg.ScanRoot ?? '';
  const sep = pathSep(root);
  const ends = root.endsWith(sep) || (sep === '\\' && root.endsWith('/'));
  return root + (ends ? '' : sep) + (cfg.RootDBName ?? '');
}

const DB_FIELDS = ['dbPath', 'dbDupePath', 'searchDBPath', 'paretoDBPath', 'quarantineDBPath', 'similarDBPath'];

/** The reference folders in force, as the configuration spells them. */
let referenceList: string[] = [];
export function referenceFolders(): string[] {
  return referenceList;
}

export function applyConfigToUI(cfg: Partial<Config>): void {
  referenceList = Array.isArray(cfg.ReferenceFolders) ? cfg.ReferenceFolders : [];
  applyTheme(cfg.UITheme);
  setDateLayout(cfg.DateTimeFormat);
  const root = document.getElementById('scanRoot') as HTMLInputElement | null;
  if (root) root.value = cfg.ScanRoot ?? '';
  const hash = document.getElementById('hashScanCheck') as HTMLInputElement | null;
  if (hash) hash.checked = cfg.HashScan === true;
  const turns = document.getElementById('similarTurnsCheck') as HTMLInputElement | null;
  if (turns) turns.checked = cfg.SimilarTurns === true;
  // A configuration without the setting means "verify".
  const verify = cfg.VerifyFullHashBeforeDelete !== false;
  document.querySelectorAll<HTMLInputElement>('input.verify-box').forEach((b) => {
    b.checked = verify;
  });
  setDefaultAction(cfg.DefaultDeleteAction);
  const db = configuredDBPath(cfg);
  for (const id of DB_FIELDS) {
    const f = document.getElementById(id) as HTMLInputElement | null;
    if (f) f.value = db;
  }
  hooks.refreshFolders();
}

/**
 * The notice above every tab while the configuration file has problems: each
 * line names the key, its line and the reason, and says which default is in
 * force. It goes once the file is fixed.
 */
export function showConfigNotices(notices: string[]): void {
  const box = document.getElementById('configNotice');
  if (!box) return;
  box.replaceChildren();
  box.hidden = notices.length === 0;
  if (notices.length === 0) return;
  const head = document.createElement('p');
  head.textContent =
    notices.length === 1
      ? 'The configuration file has a problem. Fix it in the Config tab; until then:'
      : `The configuration file has ${notices.length} problems. Fix them in the Config tab; until then:`;
  const items = document.createElement('ul');
  for (const n of notices) {
    const li = document.createElement('li');
    li.textContent = n;
    items.append(li);
  }
  box.append(head, items);
}

export function syncConfig(): Promise<void> {
  const notices = api.GetConfigNotices().then(
    (list: string[] | null) => showConfigNotices(Array.isArray(list) ? list : []),
    (e) => console.error('GetConfigNotices:', e),
  );
  const config = api.GetConfig().then(
    (cfg: Config | null) => applyConfigToUI(cfg ?? {}),
    (e) => console.error('GetConfig:', e),
  );
  return Promise.all([notices, config]).then(() => undefined);
}
