import type { LocalFile } from '../bridge';
import { parseKey, smallestShift } from './tempo_key';

/** The project a producer is making: its tempo and key, and whether sounds are matched to them. */
export interface ProjectSetup {
  bpm: number;
  key: string | null;
  match: boolean;
}

export const kDefaultProject: ProjectSetup = { bpm: 120, key: null, match: false };
export const kLowestProjectBpm = 40;
export const kHighestProjectBpm = 250;

/** What matching does to a sound: the tempo it is stretched to (none: kept) and the semitones it moves. */
export interface MatchPlan {
  bpm: number | null;
  shift: number;
}

/**
 * What matching a sound to the project means: a sound with a tempo (not a one-shot) is stretched to
 * the project's tempo, a sound with a key moves by the smallest shift to the project's key (a MIDI
 * file alike: its tempo event and its notes). Null while matching is off or when nothing would change.
 */
export function matchPlan(file: LocalFile, project: ProjectSetup): MatchPlan | null {
  if (!project.match) return null;
  const hasTempo = typeof file.bpm === 'number' && file.bpm > 0;
  const bpm = hasTempo && file.type !== 'SHOT' ? project.bpm : null;
  const from = file.key ? parseKey(file.key) : null;
  const to = project.key ? parseKey(project.key) : null;
  const shift = from && to ? smallestShift(from, to) : 0;
  const stretched = bpm !== null && bpm !== file.bpm;
  if (!stretched && shift === 0) return null;
  return { bpm: stretched ? bpm : null, shift };
}

/** A tempo as the project control writes it: up to one decimal, no trailing ".0" ("124", "92.5"). */
export function bpmText(bpm: number): string {
  return String(Math.round(bpm * 10) / 10);
}

/** "124 BPM · +3", "124 BPM", "-2": what matching applies to a sound, as the core says it. */
export function appliedText(plan: MatchPlan): string {
  const parts: string[] = [];
  if (plan.bpm !== null) parts.push(`${bpmText(plan.bpm)} BPM`);
  if (plan.shift !== 0) parts.push(plan.shift > 0 ? `+${plan.shift}` : String(plan.shift));
  return parts.join(' · ');
}

/** A typed project tempo: 40–250 with at most one decimal, or null. */
export function parseProjectBpm(text: string): number | null {
  if (!/^\s*\d{2,3}([.,]\d)?\s*$/.test(text)) return null;
  const bpm = Number(text.trim().replace(',', '.'));
  return bpm >= kLowestProjectBpm && bpm <= kHighestProjectBpm ? bpm : null;
}
