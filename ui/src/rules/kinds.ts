/** The sound kinds in display order, with their labels. */
export const kKinds = [
  { type: 'LOOP', label: 'Loop' },
  { type: 'SHOT', label: 'One-shot' },
  { type: 'MIDI', label: 'MIDI' },
  { type: 'STEM', label: 'Stem' },
] as const;

export type KindType = (typeof kKinds)[number]['type'];

const labels: Record<string, string> = Object.fromEntries(kKinds.map((k) => [k.type, k.label]));

/** The label of a kind, or "" for a kind outside the four. */
export function kindLabel(type: string): string {
  return Object.prototype.hasOwnProperty.call(labels, type) ? labels[type]! : '';
}
