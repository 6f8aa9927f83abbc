import type { LocalFile } from '../bridge';
import { kindLabel } from './kinds';
import { keyMatcher, tempoInRange } from './tempo_key';

export interface Filter {
  search: string;
  kinds: readonly string[];
  instrument: string;
  key: string;
  bpmFrom: string;
  bpmTo: string;
  /** Also match half and double the tempo. */
  halfDouble?: boolean;
  /** Widen a chosen key to the keys that mix with it. */
  compatibleKeys?: boolean;
}

export const kEmptyFilter: Filter = { search: '', kinds: [], instrument: '', key: '', bpmFrom: '', bpmTo: '' };

/**
 * Whether the filter narrows anything; a chip toggled twice or text typed and deleted is empty again.
 * The two widening switches narrow nothing by themselves.
 */
export function isFiltered(f: Filter): boolean {
  return f.search !== '' || f.kinds.length > 0 || f.instrument !== '' || f.key !== '' || f.bpmFrom !== '' || f.bpmTo !== '';
}

/** The words of a search: lower-cased, split at runs of white space, empty pieces dropped. */
export function searchWords(search: string): string[] {
  return search
    .toLowerCase()
    .split(/\s+/)
    .filter((w) => w !== '');
}

/** The text a file is searched in: name, instrument, pack code, kind label and key, lower-cased. */
export function fileSearchText(file: LocalFile): string {
  return [file.name, file.instrument, file.packCode, kindLabel(file.type), file.key ?? '']
    .join(' ')
    .toLowerCase();
}

/** Keeps only the digits of what was typed or pasted into a BPM field. */
export function digitsOnly(text: string): string {
  return text.replace(/[^0-9]/g, '');
}

/**
 * Builds the test for one filter state. `searchText` gives each file's search text; callers with large
 * lists pass texts computed once per file list rather than once per keystroke.
 */
export function makeMatcher(
  f: Filter,
  searchText: (file: LocalFile, index: number) => string = fileSearchText,
): (file: LocalFile, index: number) => boolean {
  const words = searchWords(f.search);
  const kinds = f.kinds.length ? new Set(f.kinds) : null;
  const low = f.bpmFrom === '' ? null : Number(f.bpmFrom);
  const high = f.bpmTo === '' ? null : Number(f.bpmTo);
  const keyFits = f.key === '' ? null : keyMatcher(f.key, f.compatibleKeys === true);
  const halfDouble = f.halfDouble === true;
  return (file, index) => {
    if (kinds && !kinds.has(file.type)) return false;
    if (f.instrument !== '' && file.instrument !== f.instrument) return false;
    if (keyFits && !keyFits(file.key)) return false;
    if (low !== null || high !== null) {
      if (typeof file.bpm !== 'number' || !tempoInRange(file.bpm, low, high, halfDouble)) return false;
    }
    if (words.length) {
      const text = searchText(file, index);
      for (const w of words) if (!text.includes(w)) return false;
    }
    return true;
  };
}

/** Whether one file passes the filter. */
export function matches(file: LocalFile, f: Filter): boolean {
  return makeMatcher(f)(file, 0);
}

/** Plain text order by character code, case-sensitive. */
function byCodeUnits(a: string, b: string): number {
  return a < b ? -1 : a > b ? 1 : 0;
}

/** The instrument list's entries: every distinct instrument, sorted. */
export function distinctInstruments(files: readonly LocalFile[]): string[] {
  const instruments = new Set<string>();
  // A file without an instrument would only add a blank entry that means the same as "Any instrument".
  for (const f of files) if (f.instrument) instruments.add(f.instrument);
  return [...instruments].sort(byCodeUnits);
}

/** The key list's entries: every distinct non-empty key, sorted. */
export function distinctKeys(files: readonly LocalFile[]): string[] {
  const keys = new Set<string>();
  for (const f of files) if (f.key) keys.add(f.key);
  return [...keys].sort(byCodeUnits);
}
