// Scan tab: the scan root and its subfolders, the three options, Start and
// Stop with the progress bar, and the deletion of the index database.

import { api, list, on } from '../bridge';
import { configuredDBPath, referenceFolders, syncConfig } from '../config-sync';
import { confirmDanger } from '../dialog';
import { errText, readable } from '../format';
import { hooks, refreshConfigEditor, refreshInfo } from '../hooks';
import { block, currentJob, runJob } from '../jobs';
import { pickFolder } from '../pick';
import { Progress } from '../progress';
import { clearStatus, setStatus } from '../status';
import { scanFolders, scanOutcome } from './scan-model';

const MARKUP = `
<div class="scan-top">
  <div class="field-row">
    <label for="scanRoot">Scan root</label>
    <input id="scanRoot" class="path" readonly spellcheck="false">
    <button type="button" id="browseScanRoot">Change…</button>
  </div>
</div>
<div class="folders">
  <div class="folders-head">
    <span class="folders-title">Folders</span>
    <span id="folderCount" class="folder-count"></span>
    <span class="spacer"></span>
    <button type="button" id="selectAllFolders" class="quiet">Select all</button>
    <button type="button" id="deselectAllFolders" class="quiet">Select none</button>
    <button type="button" id="refreshFolders" class="quiet">Refresh</button>
  </div>
  <div id="folderList" class="folder-list" role="group" aria-label="Folders to scan"></div>
</div>
<div class="scan-options">
  <div class="option-block">
    <label class="option"><input type="checkbox" id="scanRootCheck"> Also scan files directly in the scan root</label>
  </div>
  <div class="option-block">
    <label class="option"><input type="checkbox" id="hashScanCheck"> Compute hashes now</label>
    <div class="hint option-hint">Needed for duplicate detection. Without it, hashes are computed later when you compare.</div>
  </div>
  <div class="option-block">
    <label class="option"><input type="checkbox" id="rescanCheck"> Remove entries for files that no longer exist</label>
    <div class="hint option-hint">Only inside the selected folders. Folders that cannot be read keep their entries.</div>
  </div>
</div>
<div class="toolbar scan-actions">
  <button type="button" id="startScan" class="primary" data-start>Start scan</button>
  <button type="button" id="stopScan" data-stop="scan">Stop</button>
</div>
<div id="scanProgress" class="progress" hidden></div>
<div id="scanStatus" class="status" role="status" hidden></div>
<div class="dbdelete">
  <button type="button" id="deleteDBs" class="danger-outline" data-start>Delete database…</button>
  <span class="hint dbdelete-hint">Removes the index file. Your files are not touched.</span>
</div>`;

const progress = Progress('scanProgress');

const $ = <T extends HTMLElement = HTMLElement>(id: string) => document.getElementById(id) as T;

function boxes(): HTMLInputElement[] {
  return Array.from($('folderList').querySelectorAll<HTMLInputElement>('input[type="checkbox"]'));
}

/** Count text and whether Start scan may run. */
function updateFolderCount(): void {
  const all = boxes();
  const checked = all.filter((b) => b.checked).length;
  $('folderCount').textContent = all.length > 0 ? `${checked} of ${all.length} selected` : '';
  for (const b of all) b.closest('.folder-row')?.classList.toggle('on', b.checked);
  block('startScan', checked === 0 && !$<HTMLInputElement>('scanRootCheck').checked);
}

/** Latest request wins: a slow answer for an old root must not overwrite a newer list. */
let folderRequest = 0;

export function refreshFolders(): Promise<void> {
  const root = $<HTMLInputElement>('scanRoot').value;
  if (!root) return Promise.resolve();
  const mine = ++folderRequest;
  return api.GetSubfolders(root).then(
    (folders) => {
      if (mine === folderRequest) showFolders(list(folders));
    },
    () => {
      if (mine === folderRequest) showFolders([]);
    },
  );
}

function sameFolder(a: string, b: string): boolean {
  const trim = (p: string) => p.replace(/[\\/]+$/, '');
  return trim(a) === trim(b);
}

/** The lock at the end of a folder row: marks the folder as a reference, whose files are never removed. */
function referenceToggle(path: string): HTMLButtonElement {
  const on = referenceFolders().some((f) => sameFolder(f, path));
  const b = document.createElement('button');
  b.type = 'button';
  b.className = 'ref-toggle' + (on ? ' on' : '');
  if (on) {
    const lock = document.createElement('span');
    lock.className = 'ref-lock';
    b.append(lock);
  }
  b.append('Reference');
  b.setAttribute('aria-pressed', on ? 'true' : 'false');
  b.title = on
    ? 'A reference folder: its files are never selected, deleted, moved or replaced. Click to take it out.'
    : 'Make this a reference folder: its files are never selected, deleted, moved or replaced.';
  b.addEventListener('click', (e) => {
    // Inside the row's label: a click must not tick the scan box.
    e.preventDefault();
    e.stopPropagation();
    void (async () => {
      try {
        await api.SetReferenceFolder(path, !on);
      } catch (err) {
        setStatus('scanStatus', errText(err), 'error');
      }
      await syncConfig();
      refreshConfigEditor();
    })();
  });
  return b;
}

function showFolders(folders: string[]): void {
  const box = $('folderList');
  box.replaceChildren();
  if (folders.length === 0) {
    const p = document.createElement('div');
    p.className = 'folder-empty';
    p.textContent = 'No subfolders in the scan root.';
    box.append(p);
  }
  const frag = document.createDocumentFragment();
  for (const path of folders) {
    const row = document.createElement('label');
    row.className = 'folder-row';
    const cb = document.createElement('input');
    cb.type = 'checkbox';
    // The value is the backend's path itself, so odd bytes travel back intact.
    cb.value = path;
    const text = document.createElement('span');
    text.textContent = readable(path);
    row.title = readable(path);
    row.append(cb, text, referenceToggle(path));
    frag.append(row);
  }
  box.append(frag);
  updateFolderCount();
}

function setAll(on: boolean): void {
  for (const b of boxes()) b.checked = on;
  updateFolderCount();
}

async function changeRoot(): Promise<void> {
  const path = await pickFolder();
  if (!path) return;
  try {
    await api.SetScanRoot(path);
  } catch {
    // The sync below shows whatever the configuration holds.
  }
  await syncConfig();
  refreshConfigEditor();
}

function startScan(): void {
  const checked = boxes().filter((b) => b.checked).map((b) => b.value);
  const folders = scanFolders(checked, $<HTMLInputElement>('scanRoot').value, $<HTMLInputElement>('scanRootCheck').checked);
  const removeMissing = $<HTMLInputElement>('rescanCheck').checked;
  const hashNow = $<HTMLInputElement>('hashScanCheck').checked;
  void runJob('scan', async () => {
    clearStatus('scanStatus');
    progress.start('Starting scan…');
    try {
      const r = await api.StartScan(folders, removeMissing, hashNow);
      const errors = list(r?.Errors);
      const { text, kind } = scanOutcome(r?.Summary ?? '', errors, r?.Kind ?? 'failed');
      setStatus('scanStatus', readable(text), kind, errors.map(readable));
    } catch (err) {
      setStatus('scanStatus', 'Error: ' + errText(err), 'error');
    } finally {
      progress.done();
      refreshInfo();
    }
  });
}

async function deleteDatabase(): Promise<void> {
  let db = '';
  try {
    const cfg = await api.GetConfig();
    db = configuredDBPath(cfg ?? {});
  } catch {
    db = '';
  }
  const ok = await confirmDanger(
    'Delete the database?',
    `${readable(db)}\n\nAll scan results are lost and the next scan starts from zero. Your files are not touched.\n\n` +
      'Files held in the quarantine are recorded in this database: while it holds any, the database is kept ' +
      'until they are restored or deleted in the Quarantine section.',
    'Delete database',
  );
  if (!ok) return;
  await runJob('dbdelete', async () => {
    try {
      const r = await api.DeleteAllDBs();
      setStatus('scanStatus', readable(r.Message), r.Kind === 'done' ? 'ok' : 'error');
    } catch (err) {
      setStatus('scanStatus', 'Error: ' + errText(err), 'error');
    } finally {
      refreshInfo();
    }
  });
}

export function initScanTab(): void {
  const tab = $('scan-tab');
  tab.classList.add('scan-tab');
  tab.innerHTML = MARKUP;
  hooks.refreshFolders = () => void refreshFolders();

  $('browseScanRoot').addEventListener('click', () => void changeRoot());
  $('selectAllFolders').addEventListener('click', () => setAll(true));
  $('deselectAllFolders').addEventListener('click', () => setAll(false));
  $('refreshFolders').addEventListener('click', () => void refreshFolders());
  $('folderList').addEventListener('change', updateFolderCount);
  $('scanRootCheck').addEventListener('change', updateFolderCount);
  $('startScan').addEventListener('click', startScan);
  $('stopScan').addEventListener('click', () => void api.StopScan().catch(() => {}));
  $('deleteDBs').addEventListener('click', () => void deleteDatabase());

  on('scan-progress', (phase, current, total, message) => {
    if (currentJob() !== 'scan') return;
    progress.update(phase, current, total, readable(message));
  });
  updateFolderCount();
}
