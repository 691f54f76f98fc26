// Colour scheme: light, dark, or following the system's preference.

import { api } from './bridge';
import { message } from './dialog';
import { errText } from './format';
import { refreshConfigEditor } from './hooks';

export type ThemeChoice = 'light' | 'dark' | 'system';

let themeChoice: ThemeChoice = 'light';

/** Called after every change of the applied scheme (charts read their colours when they draw). */
export const themeListeners: Array<() => void> = [];

const darkQuery = (): MediaQueryList | null =>
  typeof window.matchMedia === 'function' ? window.matchMedia('(prefers-color-scheme: dark)') : null;

export function currentTheme(): ThemeChoice {
  return themeChoice;
}

export function applyTheme(choice: unknown): void {
  themeChoice = choice === 'dark' || choice === 'system' ? choice : 'light';
  const applied = themeChoice === 'system' ? (darkQuery()?.matches ? 'dark' : 'light') : themeChoice;
  document.documentElement.setAttribute('data-theme', applied);
  document.querySelectorAll<HTMLElement>('[data-theme-set]').forEach((b) => {
    const on = b.dataset.themeSet === themeChoice;
    b.classList.toggle('on', on);
    b.setAttribute('aria-pressed', on ? 'true' : 'false');
  });
  for (const fn of themeListeners) {
    try {
      fn();
    } catch (e) {
      console.error(e);
    }
  }
}

function choose(choice: ThemeChoice): void {
  if (choice === themeChoice) return;
  const previous = themeChoice;
  applyTheme(choice);
  api.SetTheme(choice).then(
    () => refreshConfigEditor(),
    (e) => {
      // Only undo if no later click has chosen something else meanwhile.
      if (themeChoice === choice) applyTheme(previous);
      void message('Colour scheme not saved', errText(e));
    },
  );
}

export function initTheme(): void {
  document.querySelectorAll<HTMLElement>('[data-theme-set]').forEach((b) => {
    b.addEventListener('click', () => choose(b.dataset.themeSet as ThemeChoice));
  });
  darkQuery()?.addEventListener('change', () => {
    if (themeChoice === 'system') applyTheme('system');
  });
  applyTheme(themeChoice);
}
