import { describe, expect, it } from 'vitest';
import { add, emptySet, Matches, sizeOf } from '../../src/browser/file_set';

/** A set of `files` files holding those for which `holds` answers true. */
function setOf(files: number, holds: (file: number) => boolean) {
  const set = emptySet(files);
  for (let f = 0; f < files; f++) if (holds(f)) add(set, f);
  return set;
}

describe('matches as two sets of files', () => {
  // Library sizes at and around the 32 files of a word, and shapes of sets: empty, full, sparse,
  // dense, the first and last bit of each word.
  const cases: [string, number, (f: number) => boolean, (f: number) => boolean][] = [
    ['nothing', 70, () => false, () => false],
    ['all first', 64, () => true, () => false],
    ['all in the rest', 65, () => false, () => true],
    ['alternate', 100, (f) => f % 2 === 0, (f) => f % 2 === 1],
    ['word edges', 97, (f) => f % 32 === 31, (f) => f % 32 === 0],
    ['sparse', 1000, (f) => f % 97 === 3, (f) => f % 101 === 7 && f % 97 !== 3],
    ['one file', 1, () => true, () => false],
    ['last file only', 33, (f) => f === 32, () => false],
  ];

  it.each(cases)('%s: the file at each place, the place of each file, and the whole list agree', (_, files, first, rest) => {
    const matches = new Matches(setOf(files, first), setOf(files, rest));
    const order = [...Array(files).keys()].filter(first).concat([...Array(files).keys()].filter(rest));
    expect(matches.toArray()).toEqual(order);
    expect(matches.count).toBe(order.length);
    expect(order.map((_, i) => matches.at(i))).toEqual(order);
    for (let f = -1; f <= files + 32; f++) expect(matches.positionOf(f), String(f)).toBe(order.indexOf(f));
  });

  it('counts the files of a set', () => {
    expect(sizeOf(setOf(1000, (f) => f % 3 === 0))).toBe(334);
    expect(sizeOf(emptySet(0))).toBe(0);
  });
});
