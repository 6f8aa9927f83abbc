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
} from '../rules/matching';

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

interface Answer {
  filter: Filter;
  words: string[];
  /** In list order, for narrowing later searches. */
  matched: number[];
  /** In the order shown. */
  shown: number[];
  /** False when a tempo or key met the search: files outside its words are in it. */
  narrows: boolean;
}

/**
 * Finds the files that pass a filter, quickly enough for every keystroke in a large library: all
 * search texts are one string, where the longest word is looked for by the engine's own string
 * search rather than text by text; a search that only adds to the one before it checks just that
 * one's matches; and recent answers are kept, so deleting what was typed costs nothing.
 */
export class LibrarySearch {
  private readonly haystack: string;
  /** Where each file's text starts in the haystack; one more entry for the end. */
  private readonly starts: Uint32Array;
  /** Where each file's name ends in its text (a text starts with the name). */
  private readonly nameEnds: Uint32Array;
  private answers: Answer[] = [];

  constructor(
    private readonly files: readonly LocalFile[],
    private readonly texts: readonly string[],
  ) {
    this.starts = new Uint32Array(texts.length + 1);
    let at = 0;
    texts.forEach((text, i) => {
      this.starts[i] = at;
      at += text.length + kSeparator.length;
    });
    this.starts[texts.length] = at;
    this.haystack = texts.join(kSeparator) + kSeparator;
    this.nameEnds = new Uint32Array(texts.length);
    files.forEach((file, i) => (this.nameEnds[i] = file.name.toLowerCase().length));
  }

  match(filter: Filter): number[] {
    const words = searchWords(filter.search);
    const kept = this.answers.findIndex((a) => sameFilter(a.filter, filter));
    if (kept >= 0) {
      const [answer] = this.answers.splice(kept, 1);
      this.answers.unshift(answer!);
      return answer!.shown;
    }
    const test = makeMatcher(filter, (_file, i) => this.texts[i]!);
    const out: number[] = [];
    // A tempo or a key is met outside the text: such a search reads every file, and narrows no later one.
    const outsideText = searchesTempoOrKey(searchTerms(filter.search));
    // Checking most of the library text by text costs more than the engine's search of the whole.
    const base = outsideText ? null : this.narrowest(filter, words);
    if (outsideText) {
      for (let i = 0; i < this.files.length; i++) if (test(this.files[i]!, i)) out.push(i);
    } else if (base && (base.length * 4 < this.files.length || !words.length)) {
      for (const i of base) if (test(this.files[i]!, i)) out.push(i);
    } else if (words.length === 1 && !isFiltered({ ...filter, search: '' })) {
      // The commonest search: what the engine finds is the answer.
      this.scan(words[0]!, (i) => out.push(i));
    } else if (words.length) {
      this.scan(words.reduce((a, b) => (b.length > a.length ? b : a)), (i) => {
        if (test(this.files[i]!, i)) out.push(i);
      });
    } else {
      for (let i = 0; i < this.files.length; i++) if (test(this.files[i]!, i)) out.push(i);
    }
    const shown = this.nameMatchesFirst(out, words);
    // An answer met by a tempo or key holds files without its words, so it cannot narrow a later search.
    this.answers.unshift({ filter, words, matched: out, shown, narrows: !outsideText });
    if (this.answers.length > kKeptAnswers) this.answers.pop();
    return shown;
  }

  /**
   * Runs a search once before anyone types, so the engine has compiled the search's code by the
   * first keystroke (a large library's first search would otherwise run it unoptimized).
   */
  warm(): void {
    if (this.files.length) this.match({ ...kEmptyFilter, search: 'e' });
  }

  /** The smallest kept answer that holds every file this filter can pass. */
  private narrowest(filter: Filter, words: string[]): number[] | null {
    let best: number[] | null = null;
    for (const a of this.answers) {
      if (!a.narrows || !sameExceptSearch(a.filter, filter)) continue;
      // Each earlier word must be inside one of the new words: a text holding the new word holds it.
      if (!a.words.every((old) => words.some((w) => w.includes(old)))) continue;
      if (!best || a.matched.length < best.length) best = a.matched;
    }
    return best;
  }

  /**
   * The matches in the order shown: those whose name holds a word first, then the rest, each in list
   * order (as `nameMatchesFirst` orders them). The names are read in the kept texts, so a keystroke that
   * matches most of a large library makes no string per file.
   */
  private nameMatchesFirst(matched: number[], words: string[]): number[] {
    if (!words.length) return matched.slice();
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
    return first.concat(rest);
  }

  /** Calls `found` with each file whose text holds `word`, in list order. */
  private scan(word: string, found: (i: number) => void) {
    const { haystack, starts } = this;
    let file = 0;
    for (let at = haystack.indexOf(word); at >= 0; ) {
      while (starts[file + 1]! <= at) file++;
      found(file);
      at = haystack.indexOf(word, starts[++file]!);
    }
  }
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

function sameFilter(a: Filter, b: Filter): boolean {
  return a.search === b.search && sameExceptSearch(a, b);
}
