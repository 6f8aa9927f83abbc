import type { LocalFile } from '../bridge';
import {
  distinctInstruments,
  distinctKeys,
  fileSearchFields,
  isFiltered,
  kEmptyFilter,
  makeMatcher,
  searchTerms,
  searchWords,
  type Filter,
  type SearchTerm,
} from '../rules/matching';
import { parseKey, type ParsedKey } from '../rules/tempo_key';
import { add, addAll, andInto, emptySet, Matches, orInto, type FileSet } from './file_set';
import { isPiece, kSeparator, PairBuffer, PieceGatherer, type Pieces } from './name_pieces';

export interface Pack {
  code: string;
  /** Positions of the pack's files in the file list. */
  indices: number[];
  bytes: number;
}

/** Everything the browser derives from one file list; built again only when the list changes. */
export interface LibraryIndex {
  files: readonly LocalFile[];
  packs: Pack[];
  instruments: string[];
  keys: string[];
  /** The files that pass a filter, in the order shown. */
  search: LibrarySearch;
}

export function buildLibraryIndex(files: readonly LocalFile[]): LibraryIndex {
  const byCode = new Map<string, Pack>();
  const packs: Pack[] = [];
  files.forEach((file, i) => {
    let pack = byCode.get(file.packCode);
    if (!pack) {
      pack = { code: file.packCode, indices: [], bytes: 0 };
      byCode.set(file.packCode, pack);
      packs.push(pack);
    }
    pack.indices.push(i);
    pack.bytes += typeof file.bytes === 'number' ? file.bytes : 0;
  });
  return {
    files,
    packs,
    instruments: distinctInstruments(files),
    keys: distinctKeys(files),
    search: new LibrarySearch(files),
  };
}

// Answers kept for the searches typed last: deleting what was typed finds its answer again.
const kKeptAnswers = 24;
// Words whose sets are kept: a word typed on is found among the places of the word before it.
const kKeptWords = 16;
// Names whose pieces are gathered in one step of `prepare` (a millisecond or two of work).
const kNamesPerStep = 4096;
// The files of the small library that runs every kind of search once, so the engine has compiled the
// search's code before the first keystroke.
const kWarmUpFiles = 4000;
const kWarmUpRounds = 3;
const kWarmUpSearches = ['e', 'e m', 'e min', 'e minor', 'ba', 'bas', 'bass', 'bass l', 'ass', 'd minor 120', '120', 'zq', 'ta k'];

interface Answer {
  filter: Filter;
  /** The search's words joined with single spaces: searches with the same words have the same answer. */
  said: string;
  matches: Matches;
}

/** What one word of a search finds. Kept for the words typed last; never changed once made. */
interface WordSets {
  /** The files whose name holds the word. */
  inName: FileSet;
  /** The files whose searched text holds it: in the name or in one of the other parts. */
  inText: FileSet;
  /** Where the word stands in `names`; for a word of one character, null. */
  places: Places | null;
}

/** Every place where a word stands in `names`, in order, and the file each place is in. */
interface Places {
  at: Uint32Array;
  files: Uint32Array;
}

/** One part of the searched text besides the name: its distinct lower-cased texts, and the files of each. */
interface Part {
  texts: string[];
  files: Uint32Array[];
}

/** A search term with its key as the number of that key among the library's keys. */
interface Term {
  words: string[];
  tempo: number | null;
  /** -1 when the term names no key; -2 when it names one no file has. */
  key: number;
}

/**
 * Finds the files that pass a filter, quickly enough for every keystroke in a large library. Every
 * answer and every step towards it is a set of files as bits (file_set.ts): a keystroke does not read
 * the library file by file (only a change of the other filters does, once), and what a search leaves
 * behind is a few small typed arrays outside the script heap rather than lists of numbers the garbage
 * collector has to walk.
 *
 * A word holds no white space, so it is found in a file's searched text only inside one of its
 * parts. The name is the one part nearly every file has its own of: all lower-cased names are one
 * string, where the engine's own string search looks for a word. The other parts (instrument, pack,
 * kind, key) have few distinct texts each; a word is looked for in those once, and the files of each
 * text that holds it are added. A word typed on from one kept with its places (“tap” after “ta”,
 * “tape” after “ape”) is found by reading one character at each of those places.
 *
 * For every character, the files whose names hold it are noted as the names are read, so a word of one
 * character, which holds most of the library, costs a copy of that set. The files of each key and
 * tempo are kept per list, so a term that a key or tempo can meet adds them at once.
 *
 * Soon after the list shows, `prepare` runs every kind of search on a small library, so the engine
 * has compiled the search's code before the first keystroke, and then cuts the names into their
 * distinct pieces (`Pieces`), after which a word of letters and digits is looked for there rather
 * than in all the names.
 */
export class LibrarySearch {
  private readonly count: number;
  /** The lower-cased names, each followed by the separator. */
  private readonly names: string;
  /** Where each file's name starts in `names`; one more entry for the end. */
  private readonly nameStarts: Uint32Array;
  private readonly parts: Part[];
  private readonly keyNumbers = new Map<string, number>();
  private readonly byKey: Uint32Array[];
  private readonly byTempo: Map<number, Uint32Array>;
  /** Per character code: the files whose name holds it. */
  private readonly inName = new Array<FileSet | undefined>(0x10000).fill(undefined);
  /** Searches run so far on `small`. */
  private warmUps = 0;
  /** The names' pieces once all are gathered; `gathering` holds them until then. */
  private pieces: Pieces | null = null;
  private gathering: PieceGatherer | null = null;
  private small: LibrarySearch | null = null;
  private readonly words = new Map<string, WordSets>();
  private answers: Answer[] = [];
  /** The files that pass the filters besides the search, for the last such filter asked. */
  private passing: { filter: Filter; files: FileSet } | null = null;
  /** Where a search's term is worked out; reused by every search. */
  private readonly termFiles: FileSet;
  /** Where places and their files are gathered before they are copied out; reused by every search. */
  private readonly gathered = new PairBuffer();

  constructor(private readonly files: readonly LocalFile[]) {
    const n = files.length;
    this.count = n;
    this.nameStarts = new Uint32Array(n + 1);
    const names = new Array<string>(n + 1);
    const parts = [new PartBuilder(), new PartBuilder(), new PartBuilder(), new PartBuilder()];
    const byKey: number[][] = [];
    const byTempo = new Map<number, number[]>();
    const parsed = new Map<string, number>();
    let at = 0;
    files.forEach((file, i) => {
      const fields = fileSearchFields(file);
      // The text a file is searched in is its parts joined with spaces and then lower-cased; a space
      // ends any context lower-casing looks at, so each part is lower-cased the same on its own.
      const low = String(fields[0] ?? '').toLowerCase();
      names[i] = low;
      this.nameStarts[i] = at;
      at += low.length + kSeparator.length;
      this.note(low, i);
      for (let p = 1; p < fields.length; p++) parts[p - 1]!.add(fields[p]!, i);
      const key = typeof file.key === 'string' ? this.keyNumber(file.key, parsed, byKey) : -1;
      if (key >= 0) byKey[key]!.push(i);
      if (typeof file.bpm === 'number') {
        const list = byTempo.get(file.bpm);
        if (list) list.push(i);
        else byTempo.set(file.bpm, [i]);
      }
    });
    this.nameStarts[n] = at;
    // Joined in one go: a string made by adding to another is a pair of the two, which the engine
    // would copy into one on the first search, and for a large library on the first keystroke.
    names[n] = '';
    this.names = names.join(kSeparator);
    this.parts = parts.map((p) => p.done());
    this.byKey = byKey.map((list) => Uint32Array.from(list));
    this.byTempo = new Map([...byTempo].map(([tempo, list]) => [tempo, Uint32Array.from(list)]));
    this.termFiles = emptySet(n);
  }

  /** The files that pass `filter`, in the order shown. */
  match(filter: Filter): Matches {
    const words = searchWords(filter.search);
    const said = words.join(' ');
    const kept = this.answers.findIndex((a) => a.said === said && sameExceptSearch(a.filter, filter));
    if (kept >= 0) {
      const [answer] = this.answers.splice(kept, 1);
      this.answers.unshift(answer!);
      return answer!.matches;
    }
    const matched = this.passingOthers(filter).slice();
    for (const t of searchTerms(filter.search)) {
      this.termInto(this.term(t), this.termFiles);
      andInto(matched, this.termFiles);
    }
    // Those whose name holds a word come first, then the rest, each in list order.
    let matches: Matches;
    if (!words.length) {
      matches = new Matches(matched, emptySet(this.count));
    } else {
      const inName = emptySet(this.count);
      for (const w of words) orInto(inName, this.wordSets(w).inName);
      const rest = matched.slice();
      for (let w = 0; w < matched.length; w++) {
        matched[w]! &= inName[w]!;
        rest[w]! &= ~inName[w]!;
      }
      matches = new Matches(matched, rest);
    }
    this.answers.unshift({ filter, said, matches });
    if (this.answers.length > kKeptAnswers) this.answers.pop();
    return matches;
  }

  /**
   * Does a step of the work that makes later searches fast, then more while `more` answers true;
   * answers whether all is done. Meant for the page's idle time, in short slices.
   */
  prepare(more: () => boolean): boolean {
    do {
      if (this.warmUps < kWarmUpRounds * kWarmUpSearches.length) {
        this.warmUp(this.warmUps++);
      } else if (!this.pieces) {
        this.gathering ??= new PieceGatherer(this.names, this.nameStarts);
        if (this.gathering.step(kNamesPerStep)) {
          this.pieces = this.gathering.done();
          this.gathering = null;
        }
      } else {
        return true;
      }
    } while (more());
    return this.pieces !== null && this.warmUps >= kWarmUpRounds * kWarmUpSearches.length;
  }

  /** Does all of `prepare` at once. */
  warm(): void {
    while (!this.prepare(() => true));
  }

  /** The number of a file's key among the library's keys, numbering it if it is new; -1 for no key. */
  private keyNumber(text: string, parsed: Map<string, number>, byKey: number[][]): number {
    let number = parsed.get(text);
    if (number === undefined) {
      const key = parseKey(text);
      number = key ? this.keyNumberOf(key) : -1;
      if (key && number === -2) {
        this.keyNumbers.set(keyName(key), (number = byKey.length));
        byKey.push([]);
      }
      parsed.set(text, number);
    }
    return number;
  }

  /** The number of a key among the library's keys; -2 when no file has it. */
  private keyNumberOf(key: ParsedKey): number {
    return this.keyNumbers.get(keyName(key)) ?? -2;
  }

  private term(t: SearchTerm): Term {
    return { words: t.words, tempo: t.tempo, key: t.key ? this.keyNumberOf(t.key) : -1 };
  }

  /** Puts into `into` the files that meet a term: all its words in the text, or its tempo, or its key. */
  private termInto(t: Term, into: FileSet) {
    into.set(this.wordSets(t.words[0]!).inText);
    for (let w = 1; w < t.words.length; w++) andInto(into, this.wordSets(t.words[w]!).inText);
    if (t.tempo !== null) addAll(into, this.byTempo.get(t.tempo) ?? []);
    if (t.key >= 0) addAll(into, this.byKey[t.key]!);
  }

  /** The files that pass the filters besides the search; the same set while only the search changes. */
  private passingOthers(filter: Filter): FileSet {
    if (this.passing && sameExceptSearch(this.passing.filter, filter)) return this.passing.files;
    const others = { ...filter, search: '' };
    const files = emptySet(this.count);
    if (!isFiltered(others)) {
      files.fill(0xffffffff);
      // No bits beyond the last file: an answer's rest is what its matches leave.
      if (this.count & 31) files[files.length - 1] = 0xffffffff >>> (32 - (this.count & 31));
    } else {
      const passes = makeMatcher(others);
      this.files.forEach((file, i) => {
        if (passes(file, i)) add(files, i);
      });
    }
    this.passing = { filter: others, files };
    return files;
  }

  /** What a word finds, kept for the words asked last. */
  private wordSets(word: string): WordSets {
    let sets = this.words.get(word);
    if (sets) {
      // The most recent last: the first in the map is the one to let go.
      this.words.delete(word);
      this.words.set(word, sets);
      return sets;
    }
    let inName: FileSet;
    let places: Places | null = null;
    if (word.length === 1) {
      inName = this.inName[word.charCodeAt(0)] ?? emptySet(this.count);
    } else if (this.pieces && isPiece(word)) {
      inName = this.piecesHolding(word, this.pieces);
    } else {
      places = this.placesOf(word);
      inName = emptySet(this.count);
      addAll(inName, places.files);
    }
    let inText = inName;
    for (const part of this.parts) {
      part.texts.forEach((text, t) => {
        if (!text.includes(word)) return;
        if (inText === inName) inText = inName.slice();
        addAll(inText, part.files[t]!);
      });
    }
    sets = { inName, inText, places };
    this.words.set(word, sets);
    if (this.words.size > kKeptWords) this.words.delete(this.words.keys().next().value!);
    return sets;
  }

  /** The files whose name holds a word of letters and digits, found among the distinct pieces. */
  private piecesHolding(word: string, pieces: Pieces): FileSet {
    const { text, starts, fileStarts, files } = pieces;
    const set = emptySet(this.count);
    let piece = 0;
    for (let at = text.indexOf(word); at >= 0; ) {
      while (starts[piece + 1]! <= at) piece++;
      for (let f = fileStarts[piece]!; f < fileStarts[piece + 1]!; f++) add(set, files[f]!);
      at = text.indexOf(word, starts[++piece]!);
    }
    return set;
  }

  /**
   * Where a word of two or more characters stands in `names`. A word one character longer than a kept
   * one, at either end, is looked for only at that word's places.
   */
  private placesOf(word: string): Places {
    const last = word.length - 1;
    const shorter = this.words.get(word.slice(0, last))?.places;
    if (shorter) return this.placesFollowed(shorter, last, word.charCodeAt(last), 0);
    const ending = this.words.get(word.slice(1))?.places;
    if (ending) return this.placesFollowed(ending, -1, word.charCodeAt(0), -1);
    const { names, nameStarts, gathered } = this;
    let file = 0;
    for (let at = names.indexOf(word); at >= 0; at = names.indexOf(word, at + 1)) {
      while (nameStarts[file + 1]! <= at) file++;
      gathered.push(at, file);
    }
    const [at, files] = gathered.take();
    return { at, files };
  }

  /** Those of `places` with character `c` at `offset` from them, each moved by `shift`. */
  private placesFollowed(places: Places, offset: number, c: number, shift: number): Places {
    const { names, gathered } = this;
    for (let p = 0; p < places.at.length; p++) {
      const at = places.at[p]!;
      if (names.charCodeAt(at + offset) === c) gathered.push(at + shift, places.files[p]!);
    }
    const [at, files] = gathered.take();
    return { at, files };
  }

  /** Notes the characters of file `i`'s lower-cased name in the per-character sets. */
  private note(name: string, i: number) {
    const { inName } = this;
    const word = i >>> 5;
    const bit = 1 << (i & 31);
    for (let at = 0; at < name.length; at++) {
      const c = name.charCodeAt(at);
      let set = inName[c];
      if (!set) inName[c] = set = emptySet(this.count);
      set[word]! |= bit;
    }
  }

  /**
   * Runs one search of every kind, one per step, on a small library of the first files, so their code
   * is compiled before the first keystroke.
   */
  private warmUp(step: number) {
    if (!this.small) {
      this.small = new LibrarySearch(this.files.slice(0, kWarmUpFiles));
      this.small.warmUps = Infinity;
      this.small.warm();
    }
    // Each round searches afresh rather than finding kept answers and words.
    if (step % kWarmUpSearches.length === 0) {
      this.small.answers = [];
      this.small.words.clear();
    }
    const matches = this.small.match({ ...kEmptyFilter, search: kWarmUpSearches[step % kWarmUpSearches.length]! });
    if (matches.count) matches.positionOf(matches.at(matches.count - 1));
    if (step + 1 === kWarmUpRounds * kWarmUpSearches.length) this.small = null;
  }
}

/** Gathers a part's distinct texts, and the files of each, while the library is read. */
class PartBuilder {
  private readonly numbers = new Map<string, number>();
  private readonly texts: string[] = [];
  private readonly files: number[][] = [];

  add(text: string, file: number) {
    let number = this.numbers.get(text);
    if (number === undefined) {
      this.numbers.set(text, (number = this.texts.length));
      this.texts.push(text);
      this.files.push([]);
    }
    this.files[number]!.push(file);
  }

  done(): Part {
    return { texts: this.texts.map((t) => t.toLowerCase()), files: this.files.map((list) => Uint32Array.from(list)) };
  }
}

const keyName = (key: ParsedKey) => `${key.pitch}/${key.minor}`;

function sameExceptSearch(a: Filter, b: Filter): boolean {
  return (
    a.instrument === b.instrument &&
    a.key === b.key &&
    a.bpmFrom === b.bpmFrom &&
    a.bpmTo === b.bpmTo &&
    (a.halfDouble === true) === (b.halfDouble === true) &&
    (a.compatibleKeys === true) === (b.compatibleKeys === true) &&
    a.kinds.length === b.kinds.length &&
    a.kinds.every((k) => b.kinds.includes(k))
  );
}
