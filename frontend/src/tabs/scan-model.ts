// Pure rules of the Scan tab (no DOM), for the unit tests.

import type { ScanResult } from '../bridge';
import type { StatusKind } from '../status';

/** The folders to scan: the checked ones in list order, then the root when asked and not already there. */
export function scanFolders(checked: string[], root: string, withRoot: boolean): string[] {
  const out = [...checked];
  if (withRoot && root && !out.includes(root)) out.push(root);
  return out;
}

/**
 * The status of a finished scan: its summary (the message without its error
 * tail: the errors are listed apart), and its kind, decided by the result's
 * kind and its error list alone.
 */
export function scanOutcome(summary: string, errors: string[], resultKind: ScanResult['Kind']): { text: string; kind: StatusKind } {
  const text = summary;
  // A refusal (another operation runs, no folder chosen) or a failed scan
  // (its index could not be written) is no success, whatever else it says.
  const kind: StatusKind =
    resultKind === 'failed' || resultKind === 'refused'
      ? 'error'
      : errors.length > 0
        ? 'warn'
        : resultKind === 'stopped'
          ? ''
          : 'ok';
  return { text, kind };
}

