import type { LocalFile } from '../bridge';
import {
  distinctInstruments,
  distinctKeys,
  fileSearchText,
  isFiltered,
  kEmptyFilter,
  makeMatcher,
  searchesTempoOrKey,
  searchTerms,
  searchWords,
  type Filter,
  type SearchTerm,
} from '../rules/matching';
import { parseKey, type ParsedKey } from '../rules/tempo_key';

export interface Pack {
  code: string;
  /** Positions of the pack's files in the file list. */
  indices: number[];
  bytes: number;
}

/** Everything the browser derives from one file list; built again only when the list changes. */
export interface LibraryIndex {
  files: readonly LocalFile[];
  searchTexts: string[];
  packs: Pack[];
  instruments: string[];
  keys: string[];
  /** The positions of the files that pass a filter, in list order. */
  search: LibrarySearch;
}

export function buildLibraryIndex(files: readonly LocalFile[]): LibraryIndex {
  const searchTexts = new Array<string>(files.length);
  const byCode = new Map<string, Pack>();
  const packs: Pack[] = [];
  files.forEach((file, i) => {
    searchTexts[i] = fileSearchText(file);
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
    searchTexts,
    packs,
    instruments: distinctInstruments(files),
    keys: distinctKeys(files),
    search: new LibrarySearch(files, searchTexts),
  };
}

// Between the texts of the haystack: a word is split at white space, so it never holds one.
const kSeparator = '\n';
// Answers kept for the searches typed last: typing on narrows from one of them, deleting finds its
// answer again.
const kKeptAnswers = 24;
// Files whose characters are noted in one step of `prepare` (well under a millisecond of work).
const kFilesPerStep = 512;
// The files of the small library that runs every kind of search once, so the engine has compiled the
// search's code before the first keystroke.
const kWarmUpFiles = 600;
const kWarmUpRounds = 2;
const kWarmUpSearches = ['e', 'e m', 'e min', 'e minor', 'ba', 'bass', 'bass l', 'd minor 120', '120', 'zq', 'ta k'];

interface Answer {
  filter: Filter;
  /** The search's words joined with single spaces: searches with the same words have the same answer. */
  said: string;
  words: string[];
  /** In list order, for narrowing later searches. */
  matched: number[];
  /** In the order shown. */
  shown: number[];
}

/** A search term with its key as the number of that key among the library's keys. */
interface Term {
  words: string[];
  tempo: number | null;
  /** -1 when the term names no key; -2 when it names one no file has. */
  key: number;
}

type Test = (file: LocalFile, index: number) => boolean;

/**
 * Finds the files that pass a filter, quickly enough for every keystroke in a large library: all
 * search texts are one string, where the longest word is looked for by the engine's own string
 * search rather than text by text; a search that only adds to the one before it checks just that
 * one's matches; and recent answers are kept, so deleting what was typed costs nothing.
 *
 * While the page is idle, `prepare` notes for every character which files' texts and names hold it
 * (one bit per file), so a search of single characters, which holds most of the library, is read
 * from those sets; the files of each key and tempo are kept per list, so a search that a key or
 * tempo can meet adds them at once rather than reading every file.
 */
export class LibrarySearch {
  private readonly haystack: string;
  /** Where each file's text starts in the haystack; one more entry for the end. */
  private readonly starts: Uint32Array;
  /** Where each file's name ends in its text (a text starts with the name). */
  private readonly nameEnds: Uint32Array;
  /** The lower-cased names alone, in one string, for putting name matches first. */
  private readonly names: string;
  private readonly nameStarts: Uint32Array;
  /** Each file's key as a number among the library's keys (`keyNumbers`), -1 without one. */
  private readonly keys: Int32Array;
  private readonly keyNumbers = new Map<string, number>();
  private readonly byKey: number[][] = [];
  private readonly byTempo = new Map<number, number[]>();
  /** Per character code: the files whose text holds it, one bit each; complete once `noted` is all. */
  private readonly inText: (Uint32Array | undefined)[];
  /** Per character code: the files whose name holds it. */
  private readonly inName: (Uint32Array | undefined)[];
  private noted = 0;
  /** Searches run so far on `small`. */
  private warmUps = 0;
  private small: LibrarySearch | null = null;
  /** Bit sets of one bit per file, reused by every search. */
  private readonly bits: Uint32Array;
  private readonly inNames: Uint32Array;
  private answers: Answer[] = [];
  /** 0, 1, 2, … for every file: answers are cut from it. */
  private readonly numbers: number[];

  constructor(
    private readonly files: readonly LocalFile[],
    private readonly texts: readonly string[],
  ) {
    const n = texts.length;
    this.starts = new Uint32Array(n + 1);
    let at = 0;
    texts.forEach((text, i) => {
      this.starts[i] = at;
      at += text.length + kSeparator.length;
    });
    this.starts[n] = at;
    this.haystack = joinedFlat(texts);
    this.nameEnds = new Uint32Array(n);
    this.nameStarts = new Uint32Array(n + 1);
    const names = new Array<string>(n);
    this.keys = new Int32Array(n);
    const parsed = new Map<string, number>();
    at = 0;
    files.forEach((file, i) => {
      const name = file.name.toLowerCase();
      names[i] = name;
      this.nameEnds[i] = name.length;
      this.nameStarts[i] = at;
      at += name.length + kSeparator.length;
      this.keys[i] = typeof file.key === 'string' ? this.keyNumber(file.key, parsed) : -1;
      if (this.keys[i]! >= 0) this.byKey[this.keys[i]!]!.push(i);
      if (typeof file.bpm === 'number') {
        const list = this.byTempo.get(file.bpm);
        if (list) list.push(i);
        else this.byTempo.set(file.bpm, [i]);
      }
    });
    this.nameStarts[n] = at;
    this.names = joinedFlat(names);
    this.numbers = [];
    for (let i = 0; i < n; i++) this.numbers.push(i);
    this.bits = new Uint32Array((n + 31) >>> 5);
    this.inNames = new Uint32Array(this.bits.length);
    this.inText = new Array<Uint32Array | undefined>(0x10000).fill(undefined);
    this.inName = new Array<Uint32Array | undefined>(0x10000).fill(undefined);
  }

  match(filter: Filter): number[] {
    const words = searchWords(filter.search);
    const said = words.join(' ');
    const kept = this.answers.findIndex((a) => a.said === said && sameExceptSearch(a.filter, filter));
    if (kept >= 0) {
      const [answer] = this.answers.splice(kept, 1);
      this.answers.unshift(answer!);
      return answer!.shown;
    }
    const read = searchTerms(filter.search);
    const terms = read.map((t) => this.term(t));
    const others = isFiltered({ ...filter, search: '' }) ? makeMatcher({ ...filter, search: '' }) : null;
    // A tempo or a key is met outside the text: such a search can hold files that no earlier answer
    // does, so it narrows from none.
    const base = searchesTempoOrKey(read) ? null : this.narrowest(filter, words);
    let out: number[];
    if (base && (base.length * 4 < this.files.length || !terms.length)) {
      out = this.keep(base, terms, others);
    } else if (!terms.length) {
      out = [];
      for (let i = 0; i < this.files.length; i++) if (!others || others(this.files[i]!, i)) out.push(i);
    } else {
      // The term read from the library is one met by text alone, with the longest word, if any.
      let lead = 0;
      for (let t = 1; t < terms.length; t++) if (leads(terms[t]!, terms[lead]!)) lead = t;
      out = this.keep(this.meeting(terms[lead]!), terms.filter((_, t) => t !== lead), others);
    }
    const shown = this.nameMatchesFirst(out, words);
    this.answers.unshift({ filter, said, words, matched: out, shown });
    if (this.answers.length > kKeptAnswers) this.answers.pop();
    return shown;
  }

  /**
   * Does a step of the work that makes later searches fast, then more while `more` answers true;
   * answers whether all is done. Meant for the page's idle time, in short slices.
   */
  prepare(more: () => boolean): boolean {
    const n = this.files.length;
    do {
      if (this.warmUps < kWarmUpRounds * kWarmUpSearches.length) {
        this.warmUp(this.warmUps++);
      } else if (this.noted < n) {
        const end = Math.min(n, this.noted + kFilesPerStep);
        for (let i = this.noted; i < end; i++) this.note(i);
        this.noted = end;
      } else {
        return true;
      }
    } while (more());
    return this.noted === n && this.warmUps >= kWarmUpRounds * kWarmUpSearches.length;
  }

  /** Does all of `prepare` at once. */
  warm(): void {
    while (!this.prepare(() => true));
  }

  private keyNumber(text: string, parsed: Map<string, number>): number {
    let number = parsed.get(text);
    if (number === undefined) {
      const key = parseKey(text);
      number = key ? this.keyNumberOf(key, true) : -1;
      parsed.set(text, number);
    }
    return number;
  }

  private keyNumberOf(key: ParsedKey, add: boolean): number {
    const name = `${key.pitch}/${key.minor}`;
    let number = this.keyNumbers.get(name);
    if (number === undefined) {
      if (!add) return -2;
      this.keyNumbers.set(name, (number = this.byKey.length));
      this.byKey.push([]);
    }
    return number;
  }

  private term(t: SearchTerm): Term {
    return { words: t.words, tempo: t.tempo, key: t.key ? this.keyNumberOf(t.key, false) : -1 };
  }

  /** Notes the characters of file `i`'s text and name in the per-character sets. */
  private note(i: number) {
    const text = this.texts[i]!;
    const nameEnd = this.nameEnds[i]!;
    const word = i >>> 5;
    const bit = 1 << (i & 31);
    const { inText, inName } = this;
    for (let at = 0; at < text.length; at++) {
      const c = text.charCodeAt(at);
      let set = inText[c];
      if (!set) inText[c] = set = new Uint32Array(this.bits.length);
      set[word]! |= bit;
      if (at < nameEnd) {
        let names = inName[c];
        if (!names) inName[c] = names = new Uint32Array(this.bits.length);
        names[word]! |= bit;
      }
    }
  }

  /**
   * Runs one search of every kind, one per step, on a small library of the first files, so their code
   * is compiled before the first keystroke.
   */
  private warmUp(step: number) {
    const count = Math.min(this.files.length, kWarmUpFiles);
    if (!this.small) {
      this.small = new LibrarySearch(this.files.slice(0, count), this.texts.slice(0, count));
      this.small.warmUps = Infinity;
      this.small.warm();
    }
    // Each round searches afresh rather than finding kept answers.
    if (step % kWarmUpSearches.length === 0) this.small.answers = [];
    this.small.match({ ...kEmptyFilter, search: kWarmUpSearches[step % kWarmUpSearches.length]! });
    if (step + 1 === kWarmUpRounds * kWarmUpSearches.length) this.small = null;
  }

  /** The files that meet one term, in list order. */
  private meeting(t: Term): number[] {
    const words = t.words;
    let longest = words[0]!;
    for (const w of words) if (w.length > longest.length) longest = w;
    const outside = t.tempo !== null || t.key !== -1;
    const bits = this.bits;
    if (longest.length === 1) {
      // Every word is one character: the files whose texts hold them all, from the sets as far as
      // they go, then by looking.
      const first = this.inText[words[0]!.charCodeAt(0)];
      if (first) bits.set(first);
      else bits.fill(0);
      for (let w = 1; w < words.length; w++) and(bits, this.inText[words[w]!.charCodeAt(0)]);
      if (words.length === 1) {
        markHolders(this.haystack, this.starts, words[0]!, bits, this.noted);
      } else {
        this.scan(
          words[0]!,
          (i) => {
            const text = this.texts[i]!;
            for (const w of words) if (!text.includes(w)) return;
            bits[i >>> 5]! |= 1 << (i & 31);
          },
          this.noted,
        );
      }
    } else {
      const found: number[] = [];
      this.scan(longest, (i) => {
        const text = this.texts[i]!;
        for (const w of words) if (w !== longest && !text.includes(w)) return;
        found.push(i);
      });
      if (!outside) return found;
      bits.fill(0);
      for (const i of found) bits[i >>> 5]! |= 1 << (i & 31);
    }
    if (t.tempo !== null) for (const i of this.byTempo.get(t.tempo) ?? []) bits[i >>> 5]! |= 1 << (i & 31);
    if (t.key >= 0) for (const i of this.byKey[t.key]!) bits[i >>> 5]! |= 1 << (i & 31);
    return members(bits, this.numbers);
  }

  /** Whether file `i` meets a term: all its words in the text, or its tempo, or its key. */
  private meets(t: Term, i: number): boolean {
    const text = this.texts[i]!;
    let all = true;
    for (const w of t.words) {
      if (!text.includes(w)) {
        all = false;
        break;
      }
    }
    return all || (t.tempo !== null && this.files[i]!.bpm === t.tempo) || (t.key >= 0 && this.keys[i] === t.key);
  }

  /** Those of `list` that meet every term and pass `others`; the list itself when nothing is asked. */
  private keep(list: number[], terms: readonly Term[], others: Test | null): number[] {
    if (!terms.length && !others) return list;
    // Kept in a copy of the list that is then cut short, so the answer is made in one piece.
    const out = list.slice();
    let at = 0;
    for (const i of list) {
      if (others && !others(this.files[i]!, i)) continue;
      let all = true;
      for (const t of terms) {
        if (!this.meets(t, i)) {
          all = false;
          break;
        }
      }
      if (all) out[at++] = i;
    }
    out.length = at;
    return out;
  }

  /**
   * The smallest kept answer that holds every file this filter can pass, for a search met by text
   * alone. A text holding all the new words meets each earlier term by its words, whatever tempo or
   * key that term could also be met by.
   */
  private narrowest(filter: Filter, words: string[]): number[] | null {
    let best: number[] | null = null;
    for (const a of this.answers) {
      if (!sameExceptSearch(a.filter, filter)) continue;
      // Each earlier word must be inside one of the new words: a text holding the new word holds it.
      if (!a.words.every((old) => words.some((w) => w.includes(old)))) continue;
      if (!best || a.matched.length < best.length) best = a.matched;
    }
    return best;
  }

  /**
   * The matches in the order shown: those whose name holds a word first, then the rest, each in list
   * order (as `nameMatchesFirst` orders them). A few matches have their names read in the kept texts;
   * for many, each word is looked for once in all names (or read from the per-character sets), so a
   * keystroke that matches most of a large library makes no string per file.
   */
  private nameMatchesFirst(matched: number[], words: string[]): number[] {
    if (!words.length || !matched.length) return matched;
    if (matched.length * 16 < this.files.length) {
      const first: number[] = [];
      const rest: number[] = [];
      for (const i of matched) {
        const text = this.texts[i]!;
        const end = this.nameEnds[i]!;
        // A word holds no space, so its first place in the text is in the name if any place is.
        let inName = false;
        for (const w of words) {
          const at = text.indexOf(w);
          if (at >= 0 && at + w.length <= end) {
            inName = true;
            break;
          }
        }
        (inName ? first : rest).push(i);
      }
      return first.length && rest.length ? first.concat(rest) : matched;
    }
    const marks = this.inNames;
    marks.fill(0);
    for (const w of words) {
      if (w.length === 1) or(marks, this.inName[w.charCodeAt(0)]);
      // A character is looked for in the names not yet in the sets.
      markHolders(this.names, this.nameStarts, w, marks, w.length === 1 ? this.noted : 0);
    }
    // Placed into a copy of the list, so the answer is made without growing an array.
    const shown = matched.slice();
    let at = 0;
    for (const i of matched) if ((marks[i >>> 5]! >>> (i & 31)) & 1) shown[at++] = i;
    if (at === 0 || at === matched.length) return matched;
    for (const i of matched) if (!((marks[i >>> 5]! >>> (i & 31)) & 1)) shown[at++] = i;
    return shown;
  }

  /** Calls `found` with each file from `from` on whose text holds `word`, in list order. */
  private scan(word: string, found: (i: number) => void, from = 0) {
    const { haystack, starts } = this;
    let file = from;
    for (let at = haystack.indexOf(word, starts[from]!); at >= 0; ) {
      while (starts[file + 1]! <= at) file++;
      found(file);
      at = haystack.indexOf(word, starts[++file]!);
    }
  }
}

/**
 * The texts one after another, each followed by the separator, as one flat string. A string made by
 * adding to another is a pair of the two, which the engine copies into one on its first search:
 * for a large library that copy would land on the first keystroke.
 */
function joinedFlat(texts: readonly string[]): string {
  const parts = texts.slice();
  parts.push('');
  return parts.join(kSeparator);
}

/**
 * Sets the bit of each text from `from` on that holds `word`, in `joined`: texts one after another,
 * text i starting at `starts[i]` (one more entry for the end), a separator no word holds after each.
 */
function markHolders(joined: string, starts: Uint32Array, word: string, bits: Uint32Array, from: number) {
  let text = from;
  for (let at = joined.indexOf(word, starts[from]!); at >= 0; ) {
    while (starts[text + 1]! <= at) text++;
    bits[text >>> 5]! |= 1 << (text & 31);
    at = joined.indexOf(word, starts[++text]!);
  }
}

/** Whether term `a` is the better one to read from the library than `b`. */
function leads(a: Term, b: Term): boolean {
  const textOnly = (t: Term) => t.tempo === null && t.key === -1;
  if (textOnly(a) !== textOnly(b)) return textOnly(a);
  const longest = (t: Term) => Math.max(...t.words.map((w) => w.length));
  return longest(a) > longest(b);
}

function and(bits: Uint32Array, other: Uint32Array | undefined) {
  if (!other) bits.fill(0);
  else for (let w = 0; w < bits.length; w++) bits[w]! &= other[w]!;
}

function or(bits: Uint32Array, other: Uint32Array | undefined) {
  if (other) for (let w = 0; w < bits.length; w++) bits[w]! |= other[w]!;
}

/**
 * The files whose bits are set, in list order. The answer is cut from `numbers` (0, 1, 2, …), so it is
 * made in one piece of its final size: a large array grown step by step leaves large garbage behind.
 */
function members(bits: Uint32Array, numbers: readonly number[]): number[] {
  let count = 0;
  for (let w = 0; w < bits.length; w++) count += ones(bits[w]!);
  const out = numbers.slice(0, count);
  let at = 0;
  for (let w = 0; w < bits.length; w++) {
    let word = bits[w]! | 0;
    while (word !== 0) {
      const low = word & -word;
      out[at++] = w * 32 + 31 - Math.clz32(low);
      word ^= low;
    }
  }
  return out;
}

/** How many bits of `x` are set. */
function ones(x: number): number {
  x -= (x >>> 1) & 0x55555555;
  x = (x & 0x33333333) + ((x >>> 2) & 0x33333333);
  return Math.imul((x + (x >>> 4)) & 0x0f0f0f0f, 0x01010101) >>> 24;
}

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
