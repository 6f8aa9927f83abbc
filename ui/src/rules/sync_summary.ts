import type { SyncResult } from '../bridge';
import { countText } from './count_text';

export const kUpToDate = 'Up to date';

/**
 * One line for a finished sync: "3 downloaded · 1 failed · 1 kept", or "Up to date" when nothing
 * changed. "kept" counts the user's files moved aside for a sound; their lines are shown below.
 */
export function syncSummary(result: Pick<SyncResult, 'downloaded' | 'removed' | 'failed'> & Partial<Pick<SyncResult, 'kept'>>): string {
  const failed = result.failed?.length ?? 0;
  const kept = result.kept?.length ?? 0;
  const parts: string[] = [];
  if (result.downloaded) parts.push(`${countText(result.downloaded)} downloaded`);
  if (result.removed) parts.push(`${countText(result.removed)} removed`);
  if (failed) parts.push(`${countText(failed)} failed`);
  if (kept) parts.push(`${countText(kept)} kept`);
  return parts.length ? parts.join(' · ') : kUpToDate;
}
