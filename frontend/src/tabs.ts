// Tab switching.

import { refreshButtons } from './jobs';
import { hooks, refreshInfo, tabRenderers } from './hooks';

export function showTab(tab: string): void {
  const buttons = document.querySelectorAll<HTMLElement>('nav [data-tab]');
  let found = false;
  buttons.forEach((b) => {
    const on = b.dataset.tab === tab;
    found ||= on;
    b.classList.toggle('active', on);
    b.setAttribute('aria-selected', on ? 'true' : 'false');
    b.tabIndex = on ? 0 : -1;
  });
  if (!found) return;
  document.querySelectorAll<HTMLElement>('main > section.tab').forEach((s) => {
    s.hidden = s.id !== `${tab}-tab`;
  });
  if (tab === 'info') {
    refreshInfo();
    hooks.quarantineShown();
  }
  if (tab === 'pareto') hooks.paretoShown();
  tabRenderers[tab]?.();
  refreshButtons();
}

export function initTabs(): void {
  const nav = document.querySelector('nav');
  if (!nav) return;
  const tabs = () => Array.from(nav.querySelectorAll<HTMLElement>('[data-tab]'));
  nav.addEventListener('click', (e) => {
    const b = (e.target as Element).closest<HTMLElement>('[data-tab]');
    if (b) showTab(b.dataset.tab!);
  });
  // Arrow keys move along the tab bar, as in other tab lists.
  nav.addEventListener('keydown', (e) => {
    const b = (e.target as Element).closest<HTMLElement>('[data-tab]');
    if (!b) return;
    const all = tabs();
    let i = all.indexOf(b);
    if (e.key === 'ArrowRight') i = (i + 1) % all.length;
    else if (e.key === 'ArrowLeft') i = (i - 1 + all.length) % all.length;
    else if (e.key === 'Home') i = 0;
    else if (e.key === 'End') i = all.length - 1;
    else return;
    e.preventDefault();
    showTab(all[i].dataset.tab!);
    all[i].focus();
  });
  let resizeTimer: ReturnType<typeof setTimeout> | undefined;
  window.addEventListener('resize', () => {
    clearTimeout(resizeTimer);
    resizeTimer = setTimeout(() => {
      const active = nav.querySelector<HTMLElement>('[data-tab].active')?.dataset.tab;
      if (active) tabRenderers[active]?.();
    }, 150);
  });
}
