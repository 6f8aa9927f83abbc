import type { VerifyProgress, VerifyResult } from '../bridge';
import { countText } from './count_text';
import { sizeText } from './size_text';

/**
 * One line for a finished check: "60 checked · 2 repaired · 1 failed · 1 kept" (zero counts after the
 * first left out; "kept" counts edited files moved aside before their repair).
 */
export function checkSummary(result: Omit<VerifyResult, 'kept'> & Partial<Pick<VerifyResult, 'kept'>>): string {
  const parts = [`${countText(result.checked ?? 0)} checked`];
  const kept = result.kept?.length ?? 0;
  if (result.repaired) parts.push(`${countText(result.repaired)} repaired`);
  if (result.failed) parts.push(`${countText(result.failed)} failed`);
  if (kept) parts.push(`${countText(kept)} kept`);
  return parts.join(' · ');
}

/** The progress line of a check: "Checking 3 of 60 files · 2.5 MB of 12 MB", "Repairing 1 of 2 files · …". */
export function checkProgressLine(p: VerifyProgress): string {
  const verb = p.phase === 'repairing' ? 'Repairing' : 'Checking';
  return `${verb} ${countText(p.filesDone)} of ${countText(p.filesTotal)} files · ${sizeText(p.bytesDone)} of ${sizeText(p.bytesTotal)}`;
}
