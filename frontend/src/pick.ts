// The folder and file pickers of the page. Every tab asks through these three
// functions, so the choice of chooser (the desktop's own, or one drawn by the
// page where there is no desktop) is made in one place. Each answers the
// chosen path, or the empty text when the user cancelled.

import { api } from './bridge';

export function pickFolder(): Promise<string> {
  return api.SelectFolder();
}

export function pickDBFile(): Promise<string> {
  return api.SelectDBFile();
}

export function pickConfigFile(): Promise<string> {
  return api.SelectConfigFile();
}
