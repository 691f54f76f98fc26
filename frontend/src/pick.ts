// The folder and file pickers of the page. Every tab asks through these three
// functions, so the choice of chooser is made in one place: the desktop's own
// (the window, or browser mode on a desktop session) when the backend says it
// can show one, else the page's own chooser over the backend's folder
// listings (browser mode on a machine without a desktop). Each answers the
// chosen path, or the empty text when the user cancelled.

import { api } from './bridge';
import { choosePath } from './chooser';

let desktop: Promise<boolean> | null = null;

export function desktopPickers(): Promise<boolean> {
  // Asked once: the answer does not change while the program runs. A backend
  // without the question has desktop pickers.
  desktop ??= api.HasDesktopPickers().then(
    (v) => v !== false,
    () => true,
  );
  return desktop;
}

export async function pickFolder(): Promise<string> {
  if (await desktopPickers()) return api.SelectFolder();
  return choosePath({ title: 'Select Folder', patterns: '' });
}

export async function pickDBFile(): Promise<string> {
  if (await desktopPickers()) return api.SelectDBFile();
  return choosePath({ title: 'Select Database File', patterns: '*.db', filterLabel: 'Database Files (*.db)' });
}

export async function pickConfigFile(): Promise<string> {
  if (await desktopPickers()) return api.SelectConfigFile();
  return choosePath({
    title: 'Select Config File',
    patterns: '*.yaml;*.yml',
    filterLabel: 'Config Files (*.yaml, *.yml)',
  });
}
