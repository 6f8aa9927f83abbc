/** A key as musicians read it: its tonic's pitch class (C = 0) and whether it is minor. */
export interface ParsedKey {
  pitch: number;
  minor: boolean;
}

const kLetters: Record<string, number> = { c: 0, d: 2, e: 4, f: 5, g: 7, a: 9, b: 11 };

/**
 * Reads a key as libraries write it: "A minor", "F# minor", "B♭ major", "Ebm", "C maj", "Am". Anything
 * else (modes, two keys, empty) is not a key here, and such sounds only ever match their exact text.
 */
export function parseKey(text: string): ParsedKey | null {
  const m = /^\s*([A-Ga-g])\s*([#♯b♭]?)\s*(major|minor|maj|min|m|)\s*$/i.exec(text);
  if (!m) return null;
  const [, letter, accidental, mode] = m;
  let shift = 0;
  if (accidental === '#' || accidental === '♯') shift = 1;
  else if (accidental === '♭' || accidental === 'b') shift = -1;
  const pitch = (kLetters[letter!.toLowerCase()]! + shift + 12) % 12;
  const lower = mode!.toLowerCase();
  return { pitch, minor: lower === 'minor' || lower === 'min' || lower === 'm' };
}

/** The Camelot wheel's code of a key: 8A for A minor, 8B for C major. */
export function camelotCode(key: ParsedKey): string {
  // Majors walk the circle of fifths from B (1B); a minor sits beside its relative major, three semitones up.
  const major = key.minor ? (key.pitch + 3) % 12 : key.pitch;
  const n = (((major * 7) % 12) + 7) % 12 + 1;
  return `${n}${key.minor ? 'A' : 'B'}`;
}

/** The Camelot hint of a key's text, or "" when the text is not a key. */
export function camelotHint(text: string): string {
  const key = parseKey(text);
  return key ? camelotCode(key) : '';
}

/**
 * The keys that mix with a chosen one, as Camelot codes: itself, its relative major or minor (same
 * number) and its neighbours on the circle of fifths (one number up and down, same letter).
 */
export function compatibleCodes(key: ParsedKey): Set<string> {
  const code = camelotCode(key);
  const n = Number(code.slice(0, -1));
  const letter = code.slice(-1);
  const other = letter === 'A' ? 'B' : 'A';
  const up = (n % 12) + 1;
  const down = ((n + 10) % 12) + 1;
  return new Set([code, `${n}${other}`, `${up}${letter}`, `${down}${letter}`]);
}

/**
 * The test a sound's key must pass for a chosen key: exact text, or with `compatible` on also any key
 * that mixes with it. A chosen key that cannot be read keeps the exact test.
 */
export function keyMatcher(chosen: string, compatible: boolean): (key: string | null | undefined) => boolean {
  const parsed = compatible ? parseKey(chosen) : null;
  if (!parsed) return (key) => key === chosen;
  const codes = compatibleCodes(parsed);
  const cache = new Map<string, boolean>();
  return (key) => {
    if (typeof key !== 'string') return false;
    if (key === chosen) return true;
    let hit = cache.get(key);
    if (hit === undefined) {
      const k = parseKey(key);
      hit = k !== null && codes.has(camelotCode(k));
      cache.set(key, hit);
    }
    return hit;
  };
}

/**
 * Whether a tempo lies in a range; with `halfDouble` on, half and double the tempo count too, so a
 * 70 BPM loop fits 140 and a 140 BPM loop fits 70.
 */
export function tempoInRange(bpm: number, low: number | null, high: number | null, halfDouble: boolean): boolean {
  const within = (t: number) => (low === null || t >= low) && (high === null || t <= high);
  return within(bpm) || (halfDouble && (within(bpm * 2) || within(bpm / 2)));
}

/** The 24 keys a project can be in, in the spelling the list offers: by tonic, major before minor. */
export const kProjectKeys: readonly string[] = [
  'C major', 'C minor', 'C# major', 'C# minor', 'D major', 'D minor', 'Eb major', 'Eb minor',
  'E major', 'E minor', 'F major', 'F minor', 'F# major', 'F# minor', 'G major', 'G minor',
  'Ab major', 'G# minor', 'A major', 'A minor', 'Bb major', 'Bb minor', 'B major', 'B minor',
];

/**
 * The fewest semitones (−6 to +5) that take a sound in key `from` to a project in key `to`. A major
 * sound aims at the project's relative major and a minor one at its relative minor, so a key and its
 * relative need no shift.
 */
export function smallestShift(from: ParsedKey, to: ParsedKey): number {
  let target = to.pitch;
  if (from.minor && !to.minor) target = (to.pitch + 9) % 12;
  else if (!from.minor && to.minor) target = (to.pitch + 3) % 12;
  const up = (target - from.pitch + 12) % 12;
  return up > 5 ? up - 12 : up;
}
