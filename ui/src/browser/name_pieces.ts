// The library's names cut into their distinct pieces of letters and digits, which a search looks in
// rather than in all the names, and the buffers that gather them.

// Between the names in the library's one string of names, and between the pieces: a word is split at
// white space, so it never holds one.
export const kSeparator = '\n';

/**
 * The names cut into pieces at every character other than a–z and 0–9, each distinct piece once: a
 * word of letters and digits only stands inside one piece wherever it stands in a name, so it is
 * looked for in the pieces, which are far fewer than the names, and the files of the pieces that hold
 * it are added.
 */
export interface Pieces {
  /** The distinct pieces, each followed by the separator. */
  text: string;
  /** Where each piece starts in `text`; one more entry for the end. */
  starts: Uint32Array;
  /** The files whose names hold piece p are `files[fileStarts[p]]` up to `files[fileStarts[p + 1]]`. */
  fileStarts: Uint32Array;
  files: Uint32Array;
}

/** Whether a character goes into a name's pieces (a–z, 0–9) rather than between them. */
function inPiece(c: number): boolean {
  return (c >= 0x61 && c <= 0x7a) || (c >= 0x30 && c <= 0x39);
}

/** Whether a word can be looked for among the pieces: it is all letters and digits. */
export function isPiece(word: string): boolean {
  for (let at = 0; at < word.length; at++) if (!inPiece(word.charCodeAt(at))) return false;
  return true;
}

/**
 * Cuts the names into pieces a step at a time, numbering each distinct piece as it first comes. A
 * piece is found again by a hash of its characters in a table of its own, compared where it first
 * stood in the names: no string is made per piece of a name.
 */
export class PieceGatherer {
  /** Piece numbers by hash; -1 for a free slot. Grown to stay at most half full. */
  private table = new Int32Array(1024).fill(-1);
  /** Per piece: where it first stands in the names, its length and its hash. */
  private readonly firstAt: number[] = [];
  private readonly lengths: number[] = [];
  private readonly hashes: number[] = [];
  /** Each piece of a name as its number and the file it is in. */
  private readonly found = new PairBuffer();
  private file = 0;

  constructor(
    private readonly names: string,
    private readonly nameStarts: Uint32Array,
  ) {}

  /** Cuts up to `count` more names; answers whether all are done. */
  step(count: number): boolean {
    const { names, nameStarts, found } = this;
    const end = Math.min(nameStarts.length - 1, this.file + count);
    for (let file = this.file; file < end; file++) {
      const nameEnd = nameStarts[file + 1]! - kSeparator.length;
      let start = -1;
      let hash = 0;
      for (let at = nameStarts[file]!; at <= nameEnd; at++) {
        const c = at < nameEnd ? names.charCodeAt(at) : 0;
        if (inPiece(c)) {
          if (start < 0) {
            start = at;
            hash = 0x811c9dc5;
          }
          hash = Math.imul(hash ^ c, 0x01000193);
        } else if (start >= 0) {
          found.push(this.numberOf(start, at - start, hash >>> 0), file);
          start = -1;
        }
      }
    }
    this.file = end;
    return end === nameStarts.length - 1;
  }

  /** The number of the piece at `start`, numbering it if it is new. */
  private numberOf(start: number, length: number, hash: number): number {
    const { names, firstAt, lengths, hashes } = this;
    const mask = this.table.length - 1;
    for (let slot = hash & mask; ; slot = (slot + 1) & mask) {
      const piece = this.table[slot]!;
      if (piece < 0) break;
      if (hashes[piece] !== hash || lengths[piece] !== length) continue;
      const other = firstAt[piece]!;
      let same = true;
      for (let k = 0; k < length && same; k++) same = names.charCodeAt(other + k) === names.charCodeAt(start + k);
      if (same) return piece;
    }
    const piece = firstAt.length;
    firstAt.push(start);
    lengths.push(length);
    hashes.push(hash);
    if (firstAt.length * 2 > this.table.length) this.rehash(this.table.length * 2);
    else this.place(piece);
    return piece;
  }

  private place(piece: number) {
    const mask = this.table.length - 1;
    let slot = this.hashes[piece]! & mask;
    while (this.table[slot]! >= 0) slot = (slot + 1) & mask;
    this.table[slot] = piece;
  }

  private rehash(size: number) {
    this.table = new Int32Array(size).fill(-1);
    for (let piece = 0; piece < this.firstAt.length; piece++) this.place(piece);
  }

  /** The pieces, with the files of each in list order. */
  done(): Pieces {
    const [pieceOf, fileOf] = this.found.take();
    const count = this.firstAt.length;
    const fileStarts = new Uint32Array(count + 1);
    for (let i = 0; i < pieceOf.length; i++) fileStarts[pieceOf[i]! + 1]!++;
    for (let p = 0; p < count; p++) fileStarts[p + 1]! += fileStarts[p]!;
    const files = new Uint32Array(pieceOf.length);
    const next = fileStarts.slice(0, count);
    for (let i = 0; i < pieceOf.length; i++) files[next[pieceOf[i]!]!++] = fileOf[i]!;
    const texts = this.firstAt.map((at, p) => this.names.slice(at, at + this.lengths[p]!));
    const starts = new Uint32Array(count + 1);
    let at = 0;
    texts.forEach((text, p) => {
      starts[p] = at;
      at += text.length + kSeparator.length;
    });
    starts[count] = at;
    texts.push('');
    return { text: texts.join(kSeparator), starts, fileStarts, files };
  }
}

/** Pairs of numbers gathered one at a time, then copied out at their count; the buffers are reused. */
export class PairBuffer {
  length = 0;
  private firsts = new Uint32Array(1024);
  private seconds = new Uint32Array(1024);

  push(first: number, second: number) {
    if (this.length === this.firsts.length) {
      const firsts = new Uint32Array(this.length * 2);
      const seconds = new Uint32Array(this.length * 2);
      firsts.set(this.firsts);
      seconds.set(this.seconds);
      this.firsts = firsts;
      this.seconds = seconds;
    }
    this.firsts[this.length] = first;
    this.seconds[this.length++] = second;
  }

  /** The pairs so far as two arrays, and the buffer emptied. */
  take(): [Uint32Array, Uint32Array] {
    const taken: [Uint32Array, Uint32Array] = [this.firsts.slice(0, this.length), this.seconds.slice(0, this.length)];
    this.length = 0;
    return taken;
  }
}
