// After a delete: the summary line of the delete flow, followed by the space
// that the deleted files took, so the user sees what the clean-up gained.

import { list, type DeleteResult } from '../bridge';
import { fmtSize, readable } from '../format';
import { setStatus } from '../status';

export function showFreed(statusId: string, r: DeleteResult | null, bytes: number): void {
  if (!r || bytes <= 0) return;
  const problems = list(r.Problems).map(readable);
  const text = `${readable(r.Summary || r.Message || '')}  ·  ${fmtSize(bytes)} freed`;
  setStatus(statusId, text, problems.length > 0 ? 'warn' : 'ok', problems);
}
