import { describe, expect, it } from 'vitest';
import type { LocalFile } from '../../src/bridge';
import { buildLibraryIndex } from '../../src/browser/library_index';
import { generateFiles } from '../../src/fake_library';
import { kEmptyFilter, matches, nameMatchesFirst, type Filter } from '../../src/rules/matching';

/** What a filter must find: every file that matches, those whose name holds a word of the search first. */
const expected = (files: readonly LocalFile[], f: Filter) =>
  nameMatchesFirst(files, files.flatMap((file, i) => (matches(file, f) ? [i] : [])), f.search);

describe('library search', () => {
  const files = generateFiles([{ code: 'AAA', count: 400 }, { code: 'BBB', count: 300 }, { code: 'CCC', count: 300 }]);

  it('finds what the plain matcher finds while typing, deleting and changing the other filters', () => {
    const { search } = buildLibraryIndex(files);
    const search_ = (text: string, more: Partial<Filter> = {}): Filter => ({ ...kEmptyFilter, search: text, ...more });
    const steps: Filter[] = [];
    for (const word of ['warm', 'bass loop', 'tape  keys', 'e minor', 'ccc_', 'zzz', '120bpm', 'bass 90 bpm', 'dm loop', 'f#m', 'a-']) {
      for (let i = 1; i <= word.length; i++) steps.push(search_(word.slice(0, i)));
      for (let i = word.length - 1; i >= 0; i--) steps.push(search_(word.slice(0, i)));
    }
    steps.push(
      search_('', { kinds: ['LOOP'] }),
      search_('w', { kinds: ['LOOP'] }),
      search_('wa', { kinds: ['LOOP', 'MIDI'] }),
      search_('wa', { kinds: ['MIDI', 'LOOP'] }),
      search_('war', { instrument: 'Bass' }),
      search_('war', { instrument: 'Keys', key: 'A minor', compatibleKeys: true }),
      search_('WARM Bass', { bpmFrom: '90', bpmTo: '120', halfDouble: true }),
      search_('warm bass', { bpmFrom: '90', bpmTo: '120' }),
      search_('bass warm'),
      search_('bass'),
      search_('b'),
    );
    search.warm();
    for (const f of steps) expect(search.match(f).toArray(), JSON.stringify(f)).toEqual(expected(files, f));
    // Asked again, in another order: the kept answers are still right.
    for (const f of [...steps].reverse()) expect(search.match(f).toArray(), JSON.stringify(f)).toEqual(expected(files, f));
  });

  it('answers as the plain matcher before, while and after it is prepared', () => {
    // Sizes that leave part of the library outside the per-character sets while it is being prepared.
    const library = generateFiles([{ code: 'AAA', count: 1100 }, { code: 'BBB-2', count: 950 }], '/m', 11);
    const search_ = (text: string, more: Partial<Filter> = {}): Filter => ({ ...kEmptyFilter, search: text, ...more });
    const typing = (word: string) => [...word].map((_, i) => word.slice(0, i + 1)).concat([...word].map((_, i) => word.slice(0, word.length - 1 - i)));
    // Typed from its last character back to its first, as when the caret stands at the word's start.
    const typingBack = (word: string) => [...word].map((_, i) => word.slice(word.length - 1 - i));
    const table: Filter[] = [
      // Single characters, also ones that no file holds and ones only some names hold.
      ...['w', 't', 'e', 'b', 'k', '1', '_', '-', 'z', 'ä', 'q'].map((c) => search_(c)),
      ...['w', 'e', 'z'].map((c) => search_(` ${c} `)),
      // Key and tempo searches, typed and deleted.
      ...['e minor', 'd min 120', 'f#m', 'a- keys', 'g maj', '120 bpm', 'c m e'].flatMap(typing).map((t) => search_(t)),
      // Words, prefixes and deletions; words across the pieces of a name ("_", "-"), digits.
      ...['warm', 'bass loop', 'tape  keys', 'bbb-2_', 'o o', 'a b c', 'loop', 'aaa_dusty', 'p_0', '0012'].flatMap(typing).map((t) => search_(t)),
      // Words that grow at their start: each is found among the places of the one after it.
      ...['tape', 'bass_k', '-2_w', '_001', 'ärger'].flatMap(typingBack).map((t) => search_(t)),
      // The other filters with single characters and keys.
      search_('e', { kinds: ['LOOP'] }),
      search_('e m', { kinds: ['LOOP', 'STEM'], instrument: 'Keys' }),
      search_('d', { bpmFrom: '90', bpmTo: '100', halfDouble: true }),
      search_('a minor', { key: 'E minor', compatibleKeys: true }),
      search_('w a', { instrument: 'Bass' }),
    ];
    // The plain answers, worked out once per filter.
    const plain = new Map<string, number[]>();
    const answer = (f: Filter) => {
      const key = JSON.stringify(f);
      if (!plain.has(key)) plain.set(key, expected(library, f));
      return plain.get(key)!;
    };
    for (const prepared of [false, true]) {
      const { search } = buildLibraryIndex(library);
      if (prepared) search.warm();
      for (const f of table) expect(search.match(f).toArray(), `${prepared} ${JSON.stringify(f)}`).toEqual(answer(f));
    }
    // Stopped at every stage of preparing (compiling, then cutting the names into pieces), a search
    // answers the same whichever way it finds its words.
    const fresh = ['w', 'e', 'k', '_', 'z', 'ä', ' e ', 'e m', 'e minor', 'a b c', 'c m e', 'w a', 'f#m', 'ta', 'tape', 'ape', '00', 'bbb-2_', 'p_0'].map((t) => search_(t));
    fresh.push(search_('e m', { kinds: ['LOOP', 'STEM'] }), search_('d', { bpmFrom: '90', bpmTo: '100' }));
    for (let steps = 1, done = false; !done; steps += 2) {
      const { search } = buildLibraryIndex(library);
      let step = 0;
      done = search.prepare(() => ++step < steps);
      for (const f of fresh) expect(search.match(f).toArray(), `${steps} ${JSON.stringify(f)}`).toEqual(answer(f));
    }
  }, 30_000);

  it('puts the sounds whose name holds a word first, each part in list order', () => {
    const sound = (name: string, instrument: string, bpm: number | null): LocalFile => ({ ...files[0]!, name, instrument, bpm, key: 'D minor', packCode: 'P' });
    const list = [sound('Pad 1', 'Kick', 120), sound('Kick 1', 'Drums', 90), sound('Hat', 'Kick', 120), sound('Kick 2', 'Drums', 120)];
    const { search } = buildLibraryIndex(list);
    expect(search.match({ ...kEmptyFilter, search: 'kick' }).toArray()).toEqual([1, 3, 0, 2]);
    expect(search.match({ ...kEmptyFilter, search: 'kick 120' }).toArray()).toEqual([3, 0, 2]);
    expect(search.match({ ...kEmptyFilter, search: 'kick', kinds: ['LOOP', 'SHOT', 'MIDI', 'STEM'] }).toArray()).toEqual([1, 3, 0, 2]);
    expect(search.match({ ...kEmptyFilter, search: 'd minor 120' }).toArray()).toEqual([0, 2, 3]);
  });

  it('never finds a word across two files, and finds odd texts', () => {
    const odd = (name: string, instrument = ''): LocalFile => ({ ...files[0]!, name, instrument, key: null, packCode: 'P' });
    // A name whose lower case is longer than itself (İ) still ends where the instrument begins.
    const list = [
      odd('xa'), odd('by'), odd('line\nbreak'), odd('Ärger', 'ß'), odd(''), odd('ab'), odd('İpek', 'keys'), odd('keys'),
      // Pieces that repeat, stand first or last, or are cut by characters other than a–z and 0–9.
      odd('kick_kick'), odd('_lead_'), odd('Bass-Line 01'), odd('pad(2)x'), odd('naïve'), odd('ΑΣ ΒΣ', 'ΣΑ'),
    ];
    const words = ['ab', 'a', 'line', 'break', 'ärger', 'ß', 'x', 'y', 'p', 'nothing', 'keys', 'k', 'ek', 'kick', 'ck_k', 'lead', '_lead_', 'bass-l', 'e 0', '01', 'pad', '2)x', 'ïve', 'na', 'ας', 'βς', 'σα'];
    for (const prepared of [false, true]) {
      const { search } = buildLibraryIndex(list);
      if (prepared) search.warm();
      for (const text of words) {
        const f = { ...kEmptyFilter, search: text };
        expect(search.match(f).toArray(), `${prepared} ${text}`).toEqual(expected(list, f));
      }
    }
    expect(buildLibraryIndex(list).search.match({ ...kEmptyFilter, search: 'ab' }).toArray()).toEqual([5]);
    expect(buildLibraryIndex([]).search.match({ ...kEmptyFilter, search: 'a' }).toArray()).toEqual([]);
  });
});
