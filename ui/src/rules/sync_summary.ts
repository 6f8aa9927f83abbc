import type { SyncResult } from '../bridge';

export const kUpToDate = 'Up to date';

/** One line for a finished sync: "3 downloaded · 1 failed", or "Up to date" when nothing changed. */
export function syncSummary(result: Pick<SyncResult, 'downloaded' | 'removed' | 'failed'>): string {
  const failed = result.failed?.length ?? 0;
  const parts: string[] = [];
  if (result.downloaded) parts.push(`${result.downloaded} downloaded`);
  if (result.removed) parts.push(`${result.removed} removed`);
  if (failed) parts.push(`${failed} failed`);
  return parts.length ? parts.join(' · ') : kUpToDate;
}
