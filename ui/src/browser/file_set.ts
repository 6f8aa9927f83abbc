// Sets of files as bits, one per file of the list, 32 to a word. A set of 200,000 files is 25 kB
// outside the script heap: the garbage collector neither walks nor copies what is in it, and the
// operations on whole sets (and, or, count) take microseconds.

export type FileSet = Uint32Array;

/** An empty set for `files` files. */
export function emptySet(files: number): FileSet {
  return new Uint32Array((files + 31) >>> 5);
}

export function add(set: FileSet, file: number): void {
  set[file >>> 5]! |= 1 << (file & 31);
}

export function has(set: FileSet, file: number): boolean {
  return ((set[file >>> 5]! >>> (file & 31)) & 1) === 1;
}

/** Adds the files of a list. */
export function addAll(set: FileSet, files: ArrayLike<number>): void {
  for (let i = 0; i < files.length; i++) {
    const file = files[i]!;
    set[file >>> 5]! |= 1 << (file & 31);
  }
}

export function andInto(set: FileSet, other: FileSet): void {
  for (let w = 0; w < set.length; w++) set[w]! &= other[w]!;
}

export function orInto(set: FileSet, other: FileSet): void {
  for (let w = 0; w < set.length; w++) set[w]! |= other[w]!;
}

/** How many files a set holds. */
export function sizeOf(set: FileSet): number {
  let count = 0;
  for (let w = 0; w < set.length; w++) count += ones(set[w]!);
  return count;
}

/** How many bits of `x` are set. */
function ones(x: number): number {
  x -= (x >>> 1) & 0x55555555;
  x = (x & 0x33333333) + ((x >>> 2) & 0x33333333);
  return Math.imul((x + (x >>> 4)) & 0x0f0f0f0f, 0x01010101) >>> 24;
}

/**
 * One part of an answer, in list order: its set with, per word of the set, how many files come
 * before that word, so the file at a place and the place of a file are found without a list.
 */
class Part {
  readonly before: Uint32Array;
  readonly count: number;

  constructor(readonly set: FileSet) {
    this.before = new Uint32Array(set.length + 1);
    let count = 0;
    for (let w = 0; w < set.length; w++) {
      this.before[w] = count;
      count += ones(set[w]!);
    }
    this.before[set.length] = count;
    this.count = count;
  }

  /** The file at place `k` (0 ≤ k < count). */
  at(k: number): number {
    const { before, set } = this;
    // The last word with at most k files before it holds the file.
    let lo = 0;
    let hi = set.length - 1;
    while (lo < hi) {
      const mid = (lo + hi + 1) >>> 1;
      if (before[mid]! <= k) lo = mid;
      else hi = mid - 1;
    }
    let word = set[lo]!;
    for (let skip = k - before[lo]!; skip > 0; skip--) word &= word - 1;
    return lo * 32 + 31 - Math.clz32(word & -word);
  }

  /** The place of `file`, which the part must hold. */
  placeOf(file: number): number {
    const w = file >>> 5;
    const below = (file & 31) === 0 ? 0 : this.set[w]! & (0xffffffff >>> (32 - (file & 31)));
    return this.before[w]! + ones(below);
  }
}

/**
 * A search's answer in the order shown: the files of `first` in list order, then those of `rest`
 * in list order. The two sets must not share a file.
 */
export class Matches {
  readonly count: number;
  private readonly first: Part;
  private readonly rest: Part;

  constructor(first: FileSet, rest: FileSet) {
    this.first = new Part(first);
    this.rest = new Part(rest);
    this.count = this.first.count + this.rest.count;
  }

  /** The file shown at place `i` (0 ≤ i < count). */
  at(i: number): number {
    return i < this.first.count ? this.first.at(i) : this.rest.at(i - this.first.count);
  }

  /** Where `file` is shown, or -1 when it is not among the matches. */
  positionOf(file: number): number {
    if (file < 0 || file >= this.first.set.length * 32) return -1;
    if (has(this.first.set, file)) return this.first.placeOf(file);
    if (has(this.rest.set, file)) return this.first.count + this.rest.placeOf(file);
    return -1;
  }

  /** Every file in the order shown. */
  toArray(): number[] {
    const out: number[] = [];
    for (const part of [this.first, this.rest]) {
      const set = part.set;
      for (let w = 0; w < set.length; w++) {
        for (let word = set[w]! | 0; word !== 0; word &= word - 1) out.push(w * 32 + 31 - Math.clz32(word & -word));
      }
    }
    return out;
  }
}
