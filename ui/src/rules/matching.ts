import type { LocalFile } from '../bridge';
import { kindLabel } from './kinds';
import { keyMatcher, parseKey, tempoInRange, type ParsedKey } from './tempo_key';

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

/**
 * One piece of a search: its words, all found in the file's text as the plain search finds them, or
 * else met by the file's tempo ("120", "120bpm", "120 bpm") or key ("Dm", "D minor", "D min", "d-").
 */
export interface SearchTerm {
  words: string[];
  tempo: number | null;
  key: ParsedKey | null;
}

const kTempoWord = /^([1-9][0-9]{1,2})(bpm)?$/;
// A key in one word needs its mode ("dm", "f#min", "d-"); a bare letter stays a letter.
const kKeyWord = /^[a-g][#♯b♭]?(m|min|minor|maj|major|-)$/;
const kKeyLetter = /^[a-g][#♯b♭]?$/;
const kModeWord = /^(m|min|minor|maj|major)$/;

/** The search read into terms; words that name no tempo or key are terms of their own. */
export function searchTerms(search: string): SearchTerm[] {
  const words = searchWords(search);
  const terms: SearchTerm[] = [];
  for (let i = 0; i < words.length; i++) {
    const word = words[i]!;
    const next = words[i + 1];
    if (next !== undefined && kKeyLetter.test(word) && kModeWord.test(next)) {
      terms.push({ words: [word, next], tempo: null, key: parseKey(`${word} ${next}`) });
      i++;
    } else if (next === 'bpm' && kTempoWord.test(word) && !word.endsWith('bpm')) {
      terms.push({ words: [word, next], tempo: Number(kTempoWord.exec(word)![1]), key: null });
      i++;
    } else if (kKeyWord.test(word)) {
      terms.push({ words: [word], tempo: null, key: parseKey(word.endsWith('-') ? `${word.slice(0, -1)}m` : word) });
    } else {
      const tempo = kTempoWord.exec(word);
      terms.push({ words: [word], tempo: tempo ? Number(tempo[1]) : null, key: null });
    }
  }
  return terms;
}

/** Whether any term of the search can be met by a tempo or a key rather than by text. */
export function searchesTempoOrKey(terms: readonly SearchTerm[]): boolean {
  return terms.some((t) => t.tempo !== null || t.key !== null);
}

function sameKey(a: ParsedKey | null, b: ParsedKey): boolean {
  return a !== null && a.pitch === b.pitch && a.minor === b.minor;
}

/**
 * The matches in the order shown: sounds whose name holds a word of the search first, then the rest,
 * each in list order.
 */
export function nameMatchesFirst(files: readonly LocalFile[], matched: readonly number[], search: string): number[] {
  const words = searchWords(search);
  if (!words.length) return [...matched];
  const first: number[] = [];
  const rest: number[] = [];
  for (const i of matched) {
    const name = files[i]!.name.toLowerCase();
    (words.some((w) => name.includes(w)) ? first : rest).push(i);
  }
  return first.concat(rest);
}

/**
 * The parts of the text a file is searched in, before lower-casing: name, instrument, pack code, kind
 * label and key. A word holds no white space, so it is found in the text only inside one part.
 */
export function fileSearchFields(file: LocalFile): string[] {
  return [file.name, file.instrument, file.packCode, kindLabel(file.type), file.key ?? ''];
}

/** The text a file is searched in: its parts joined with spaces, lower-cased. */
export function fileSearchText(file: LocalFile): string {
  return fileSearchFields(file).join(' ').toLowerCase();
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
  const terms = searchTerms(f.search);
  const kinds = f.kinds.length ? new Set(f.kinds) : null;
  // Each distinct key text of the library is read once.
  const keys = new Map<string, ParsedKey | null>();
  const keyOf = (text: string | null | undefined): ParsedKey | null => {
    if (typeof text !== 'string') return null;
    let parsed = keys.get(text);
    if (parsed === undefined) keys.set(text, (parsed = parseKey(text)));
    return parsed;
  };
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
    if (terms.length) {
      const text = searchText(file, index);
      for (const t of terms) {
        if (t.words.every((w) => text.includes(w))) continue;
        if (t.tempo !== null && file.bpm === t.tempo) continue;
        if (t.key !== null && sameKey(keyOf(file.key), t.key)) continue;
        return false;
      }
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
