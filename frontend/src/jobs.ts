// The page admits one job (long operation, delete, copy, search…) at a time.
// While one runs every start button is disabled, only the running job's Stop
// is enabled, and a tab carries the running marker.

export type JobName =
  | 'scan'
  | 'dbdelete'
  | 'compare'
  | 'dbcompare'
  | 'confirm'
  | 'search'
  | 'delete'
  | 'copy'
  | 'benchmark'
  | 'autotune'
  | 'quarantine'
  | 'similar';

/** Tab that shows the marker; jobs missing here mark whichever tab is active. */
export const JOB_TAB: Partial<Record<JobName, string>> = {
  scan: 'scan',
  dbdelete: 'scan',
  compare: 'compare',
  dbcompare: 'dbcompare',
  confirm: 'dbcompare',
  search: 'search',
  benchmark: 'info',
  autotune: 'info',
  quarantine: 'info',
  similar: 'similar',
};

let job: JobName | null = null;

export function currentJob(): JobName | null {
  return job;
}

export function activeTab(): string {
  const b = document.querySelector<HTMLElement>('nav [data-tab].active');
  return b?.dataset.tab ?? '';
}

export function refreshButtons(): void {
  document.querySelectorAll<HTMLButtonElement>('[data-start]').forEach((b) => {
    b.disabled = job !== null || b.dataset.blocked === '1';
  });
  document.querySelectorAll<HTMLButtonElement>('[data-stop]').forEach((b) => {
    // One Stop may serve several jobs of its tab, named apart by spaces.
    const names = (b.dataset.stop ?? '').split(' ');
    // The measurement's Stop also ends a worker auto-tune.
    b.disabled = !(job !== null && (names.includes(job) || (names.includes('benchmark') && job === 'autotune')));
  });
  const markTab = job === null ? null : JOB_TAB[job] ?? activeTab();
  document.querySelectorAll<HTMLElement>('nav [data-tab]').forEach((t) => {
    t.classList.toggle('running', markTab !== null && t.dataset.tab === markTab);
  });
}

export function block(id: string, blocked: boolean): void {
  const e = document.getElementById(id);
  if (e) e.dataset.blocked = blocked ? '1' : '';
  refreshButtons();
}

/**
 * Runs `fn` as job `name`. A click while another job runs is ignored: the
 * result is then an already settled promise and `fn` is never called.
 */
export function runJob<T>(name: JobName, fn: () => Promise<T>): Promise<T | undefined> {
  if (job !== null) return Promise.resolve(undefined);
  job = name;
  refreshButtons();
  return new Promise<T>((resolve, reject) => {
    setTimeout(() => {
      let p: Promise<T>;
      try {
        p = Promise.resolve(fn());
      } catch (e) {
        p = Promise.reject(e);
      }
      p.finally(() => {
        job = null;
        refreshButtons();
      }).then(resolve, reject);
    }, 0);
  });
}
