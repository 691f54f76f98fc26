// Config tab: a plain-text editor for the YAML configuration that knows
// whether it holds unsaved edits, and the choice of the result tabs' red
// button.

import { api } from '../bridge';
import { syncConfig } from '../config-sync';
import { dialog, message } from '../dialog';
import { errText } from '../format';
import { hooks } from '../hooks';
import { setStatus } from '../status';
import { pickConfigFile } from '../pick';
import { currentDefaultAction, parseAction, setDefaultAction } from '../results';

const STATUS = 'cfgStatus';

let saved = '';

function editor(): HTMLTextAreaElement {
  return document.getElementById('configEditor') as HTMLTextAreaElement;
}

function isDirty(): boolean {
  return editor().value !== saved;
}

function updateMarker(): void {
  const marker = document.getElementById('cfgDirty');
  if (marker) marker.hidden = !isDirty();
}

function setText(text: unknown): void {
  const t = typeof text === 'string' ? text : '';
  editor().value = t;
  saved = t;
  updateMarker();
}

function markSaved(text: string): void {
  saved = text;
  updateMarker();
}

function reloadPath(): Promise<void> {
  return api.GetConfigPath().then(
    (p: unknown) => {
      const e = document.getElementById('cfgPath');
      if (e) {
        e.textContent = typeof p === 'string' ? p : '';
        e.title = e.textContent;
      }
    },
    (e) => console.error('GetConfigPath:', e),
  );
}

/** Reloads the editor from the current file unless it holds unsaved edits. */
export function refreshConfigEditor(): void {
  if (isDirty()) return;
  api.LoadConfigText().then(
    (text: unknown) => {
      // The user may have started typing while the text was on its way.
      if (!isDirty()) setText(text);
    },
    (e) => console.error('LoadConfigText:', e),
  );
}

function save(): void {
  // The text that was sent is what the file holds now, even if the user
  // typed on while the call was under way.
  const text = editor().value;
  api.SaveConfigText(text).then(
    () => {
      markSaved(text);
      setStatus(STATUS, 'Saved and applied.', 'ok');
      void syncConfig();
    },
    (e) => setStatus(STATUS, errText(e), 'error'),
  );
}

async function saveAs(): Promise<void> {
  const path = await pickConfigFile().catch((e) => {
    setStatus(STATUS, errText(e), 'error');
    return '';
  });
  if (!path) return;
  const text = editor().value;
  try {
    await api.SaveConfigFile(path, text);
  } catch (e) {
    setStatus(STATUS, errText(e), 'error');
    return;
  }
  markSaved(text);
  void reloadPath();
  setStatus(STATUS, `Saved to ${path} and applied.`, 'ok');
  void syncConfig();
}

/** Asks before unsaved edits are thrown away; true when the action may go on. */
async function mayDiscard(): Promise<boolean> {
  if (!isDirty()) return true;
  const v = await dialog({
    title: 'Discard unsaved changes?',
    buttons: [
      { label: 'Cancel', value: false, focus: true },
      { label: 'Discard', value: true, kind: 'danger' },
    ],
    cancelValue: false,
  });
  return v === true;
}

async function openFile(): Promise<void> {
  if (!(await mayDiscard())) return;
  const path = await pickConfigFile().catch((e) => {
    setStatus(STATUS, errText(e), 'error');
    return '';
  });
  if (!path) return;
  let text: unknown;
  try {
    text = await api.LoadConfigFile(path);
  } catch (e) {
    setStatus(STATUS, errText(e), 'error');
    return;
  }
  setText(text);
  void reloadPath();
  setStatus(STATUS, `Opened ${path}.`, 'ok');
  void syncConfig();
}

async function openDefault(): Promise<void> {
  if (!(await mayDiscard())) return;
  let text: unknown;
  try {
    text = await api.LoadDefaultConfigText();
  } catch (e) {
    setStatus(STATUS, errText(e), 'error');
    return;
  }
  setText(text);
  void reloadPath();
  setStatus(STATUS, 'Default configuration opened.', 'ok');
  void syncConfig();
}

/** Saves the red button's action; the page shows the choice at once and takes it back if saving fails. */
function chooseDefaultAction(value: string): void {
  const before = currentDefaultAction();
  const chosen = parseAction(value);
  if (chosen === before) return;
  setDefaultAction(chosen);
  api.SetDefaultDeleteAction(chosen).then(
    () => {
      refreshConfigEditor();
      const label = chosen === 'delete' ? 'Delete' : 'Move to quarantine';
      setStatus(STATUS, `The red button of the result tabs is now “${label}”. Saved.`, 'ok');
    },
    (e) => {
      setDefaultAction(before);
      void message('Setting not saved', errText(e));
    },
  );
}

export function initConfigTab(): void {
  const ed = editor();
  if (!ed) return;
  hooks.refreshConfigEditor = refreshConfigEditor;

  ed.addEventListener('input', updateMarker);
  ed.addEventListener('keydown', (e) => {
    if ((e.ctrlKey || e.metaKey) && !e.altKey && e.key.toLowerCase() === 's') {
      // Keep the web view from offering to save the page itself.
      e.preventDefault();
      save();
    }
  });
  document.querySelectorAll<HTMLButtonElement>('[data-default-action]').forEach((b) =>
    b.addEventListener('click', () => chooseDefaultAction(b.dataset.defaultAction ?? '')),
  );
  document.getElementById('cfgSave')?.addEventListener('click', save);
  document.getElementById('cfgSaveAs')?.addEventListener('click', () => void saveAs());
  document.getElementById('cfgLoad')?.addEventListener('click', () => void openFile());
  document.getElementById('cfgDefault')?.addEventListener('click', () => void openDefault());

  api.LoadConfigText().then(
    (text: unknown) => {
      if (!isDirty()) setText(text);
    },
    (e) => console.error('LoadConfigText:', e),
  );
  void reloadPath();
  api.WasConfigCreated().then(
    (created: unknown) => {
      if (created === true) {
        void message(
          'New configuration created',
          'A default configuration was created. Check the scan root and file types before the first scan.',
        );
      }
    },
    (e) => console.error('WasConfigCreated:', e),
  );
}
