// Progress bar of a tab: a segmented track, a label on the left and the
// counts, rate and remaining time on the right.

import { fmtDuration, fmtNum } from './format';

const SEP = '  ·  ';

export interface ProgressBar {
  /** `stop`, when given, puts a Stop button beside the counts; it is asked once. */
  start(text?: string, stop?: () => void): void;
  /** `unit` formats counts and rate (bytes as sizes); plain numbers without it. */
  update(phase: string, current: number, total: number, text?: string, unit?: (n: number) => string): void;
  done(): void;
}

/** Fills an empty progress element with its parts (the markup only holds the element). */
function parts(root: HTMLElement) {
  if (!root.querySelector('.progress-track')) {
    root.innerHTML =
      '<div class="progress-head"><span class="progress-label"></span><span class="progress-nums"></span>' +
      '<button type="button" class="progress-stop" hidden>Stop</button></div>' +
      '<div class="progress-track"><div class="progress-fill"></div></div>';
  }
  return {
    label: root.querySelector<HTMLElement>('.progress-label')!,
    nums: root.querySelector<HTMLElement>('.progress-nums')!,
    fill: root.querySelector<HTMLElement>('.progress-fill')!,
    stop: root.querySelector<HTMLButtonElement>('.progress-stop')!,
  };
}

export function Progress(id: string): ProgressBar {
  let phase: string | null = null;
  let t0 = 0;
  let c0 = 0;
  let jobStart = 0;

  const root = () => document.getElementById(id);

  return {
    start(text?: string, stop?: () => void) {
      const r = root();
      if (!r) return;
      const p = parts(r);
      p.stop.hidden = !stop;
      p.stop.disabled = false;
      p.stop.textContent = 'Stop';
      p.stop.onclick = stop
        ? () => {
            p.stop.disabled = true;
            p.stop.textContent = 'Stopping…';
            stop();
          }
        : null;
      phase = null;
      jobStart = Date.now();
      r.hidden = false;
      r.classList.add('indeterminate');
      p.fill.style.width = '';
      p.label.textContent = text || 'Working…';
      p.nums.textContent = '';
    },

    update(ph: string, current: number, total: number, text?: string, unit: (n: number) => string = fmtNum) {
      const r = root();
      if (!r) return;
      const p = parts(r);
      const now = Date.now();
      if (ph !== phase) {
        // A new phase has its own pace, so its rate starts from here.
        phase = ph;
        t0 = now;
        c0 = current;
      }
      if (text) p.label.textContent = text;
      const secs = (now - t0) / 1000;
      const rate = secs > 1 ? (current - c0) / secs : 0;
      r.hidden = false;
      if (total > 0) {
        r.classList.remove('indeterminate');
        p.fill.style.width = `${Math.min(100, (current / total) * 100)}%`;
        const pieces = [`${unit(current)} / ${unit(total)}`];
        if (rate > 0) {
          pieces.push(`${unit(Math.round(rate))}/s`);
          pieces.push(`${fmtDuration((total - current) / rate)} left`);
        }
        p.nums.textContent = pieces.join(SEP);
      } else {
        r.classList.add('indeterminate');
        p.fill.style.width = '';
        const elapsed = `${fmtDuration((now - jobStart) / 1000)} elapsed`;
        p.nums.textContent = current > 0 ? unit(current) + SEP + elapsed : elapsed;
      }
    },

    done() {
      const r = root();
      if (!r) return;
      const p = parts(r);
      r.hidden = true;
      r.classList.remove('indeterminate');
      p.fill.style.width = '0%';
      p.stop.hidden = true;
      p.stop.onclick = null;
    },
  };
}
