// Pure rules of the Scan tab (no DOM), for the unit tests.

import type { StatusKind } from '../status';

/** The folders to scan: the checked ones in list order, then the root when asked and not already there. */
export function scanFolders(checked: string[], root: string, withRoot: boolean): string[] {
  const out = [...checked];
  if (withRoot && root && !out.includes(root)) out.push(root);
  return out;
}

/** The status of a finished scan: the message without its error tail, and its kind. */
export function scanOutcome(message: string, errors: string[], resultKind = ''): { text: string; kind: StatusKind } {
  const cut = message.indexOf(' | Errors:');
  const text = cut >= 0 ? message.slice(0, cut) : message;
  // A refusal ("Another operation…") or a failed scan (its index could not be
  // written) is no success, whatever else it says.
  const failed = resultKind === 'failed' || resultKind === 'refused';
  const kind: StatusKind = failed || /^(Error|Select|Another|Scan failed)/.test(text)
    ? 'error'
    : errors.length > 0
      ? 'warn'
      : /stopped/i.test(text)
        ? ''
        : 'ok';
  return { text, kind };
}

