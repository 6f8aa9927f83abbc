import { describe, expect, it } from 'vitest';
import type { LocalFile } from '../../src/bridge';
import { isFiltered, kEmptyFilter, matches, type Filter } from '../../src/rules/matching';
import { appliedText, matchPlan, parseProjectBpm } from '../../src/rules/project_match';
import { camelotCode, camelotHint, kProjectKeys, parseKey, smallestShift, tempoInRange } from '../../src/rules/tempo_key';

const sound = (over: Partial<LocalFile>): LocalFile => ({
  sampleId: 's',
  packCode: 'P',
  path: 'a.wav',
  name: 'a',
  type: 'LOOP',
  instrument: 'Keys',
  bpm: null,
  key: null,
  bars: null,
  bytes: 1,
  sha256: '',
  localPath: '/a.wav',
  ...over,
});
const f = (over: Partial<Filter>): Filter => ({ ...kEmptyFilter, ...over });

describe('Camelot hints', () => {
  it.each([
    ['A minor', '8A'],
    ['C major', '8B'],
    ['F# minor', '11A'],
    ['F♯ minor', '11A'],
    ['B♭ major', '6B'],
    ['Bb major', '6B'],
    ['Bbm', '3A'],
    ['Bm', '10A'],
    ['B', '1B'],
    ['E minor', '9A'],
    ['G major', '9B'],
    ['Ab minor', '1A'],
    ['D♭ major', '3B'],
    ['C# major', '3B'],
    ['Cmaj', '8B'],
    ['c min', '5A'],
    ['', ''],
    ['Dorian', ''],
    ['A minor / C major', ''],
    ['H minor', ''],
  ])('%j → %j', (key, hint) => {
    expect(camelotHint(key)).toBe(hint);
  });

  it('reads enharmonic spellings as the same pitch', () => {
    expect(parseKey('F# minor')).toEqual(parseKey('G♭ minor'));
  });
});

describe('tempo with half and double', () => {
  it.each([
    // bpm, from, to, halfDouble, fits
    [70, 130, 150, false, false],
    [70, 130, 150, true, true],
    [140, 65, 75, false, false],
    [140, 65, 75, true, true],
    [100, 130, 150, true, false],
    [100, 90, 110, true, true],
    [0, 0, null, false, true],
    [0, 1, null, true, false],
    [75, 150, 150, true, true],
    [75, 151, 160, true, false],
    [300, null, 150, true, true],
    [301, null, 150, true, false],
  ] as const)('%d BPM in %s–%s (½×/2× %s): %s', (bpm, low, high, halfDouble, fits) => {
    expect(tempoInRange(bpm, low, high, halfDouble)).toBe(fits);
  });

  it.each([
    // bpm, from, to, halfDouble, fits
    [70, '140', '140', true, true],
    [70, '140', '140', false, false],
    [null, '0', '', true, false],
    [140, '', '70', true, true],
    [140, '', '70', false, false],
  ] as const)('a %s BPM sound with BPM %j–%j and ½×/2× %s matches: %s', (bpm, bpmFrom, bpmTo, halfDouble, fits) => {
    expect(matches(sound({ bpm }), f({ bpmFrom, bpmTo, halfDouble }))).toBe(fits);
  });
});

describe('compatible keys', () => {
  it.each([
    // chosen, sound's key, compatible on, matches
    ['A minor', 'A minor', false, true],
    ['A minor', 'C major', false, false],
    ['A minor', 'C major', true, true], // relative major, 8B
    ['A minor', 'E minor', true, true], // 9A
    ['A minor', 'D minor', true, true], // 7A
    ['A minor', 'G major', true, false], // 9B
    ['A minor', 'B minor', true, false], // 10A
    ['A minor', 'Am', true, true], // another spelling of the same key
    ['A minor', 'Am', false, false],
    ['C major', 'A minor', true, true],
    ['C major', 'F major', true, true],
    ['C major', 'G major', true, true],
    ['C major', 'D major', true, false],
    ['B major', 'F# major', true, true], // 1B → 2B
    ['B major', 'E major', true, true], // 1B → 12B, around the wheel
    ['Ab minor', 'C# minor', true, true], // 1A → 12A
    ['F# minor', 'G♭ minor', true, true],
    ['A minor', null, true, false],
    ['A minor', 'Dorian', true, false],
    ['Dorian', 'Dorian', true, true], // a key that is not read still matches its exact text
    ['Dorian', 'A minor', true, false],
  ] as const)('%j with %j (compatible %s): %s', (key, soundKey, compatibleKeys, fits) => {
    expect(matches(sound({ key: soundKey }), f({ key, compatibleKeys }))).toBe(fits);
  });
});

describe('the switches are off by default and narrow nothing alone', () => {
  it('leaves the empty filter empty', () => {
    expect(kEmptyFilter.halfDouble).toBeUndefined();
    expect(kEmptyFilter.compatibleKeys).toBeUndefined();
    expect(isFiltered(f({ halfDouble: true, compatibleKeys: true }))).toBe(false);
  });
});

describe('matching a sound to the project', () => {
  it('takes the smallest shift, −6 to +5, and none between a key and its relative, for all 24 × 24 keys', () => {
    for (const a of kProjectKeys) {
      for (const b of kProjectKeys) {
        const from = parseKey(a)!;
        const to = parseKey(b)!;
        const shift = smallestShift(from, to);
        expect(shift, `${a} → ${b}`).toBeGreaterThanOrEqual(-6);
        expect(shift, `${a} → ${b}`).toBeLessThanOrEqual(5);
        // Shifted, the sound is the project's key or its relative: the same Camelot number.
        const moved = { pitch: (from.pitch + shift + 12) % 12, minor: from.minor };
        expect(camelotCode(moved).slice(0, -1), `${a} → ${b}`).toBe(camelotCode(to).slice(0, -1));
      }
    }
    const cases: [string, string, number][] = [
      ['A minor', 'C major', 0],
      ['C major', 'A minor', 0],
      ['C minor', 'F minor', 5],
      ['A minor', 'F minor', -4],
      ['F major', 'F minor', 3],
      ['C major', 'F# major', -6],
      ['C major', 'B major', -1],
    ];
    for (const [a, b, shift] of cases) expect(smallestShift(parseKey(a)!, parseKey(b)!), `${a} → ${b}`).toBe(shift);
  });

  it('stretches what has a tempo (not a one-shot), moves what has a key, and says so', () => {
    const file = (over: Partial<LocalFile>): LocalFile => ({
      sampleId: 's', packCode: 'P', path: 's.wav', name: 's', type: 'LOOP', instrument: 'Keys', bpm: 90, key: 'C minor', bars: 4,
      bytes: 1, sha256: '0'.repeat(64), localPath: '/s.wav', ...over,
    });
    const project = { bpm: 124, key: 'Eb major', match: true };
    const cases: [Partial<LocalFile>, string][] = [
      [{}, '124 BPM'], // C minor is E♭ major's relative
      [{ key: 'D minor' }, '124 BPM · -2'],
      [{ bpm: 124, key: 'D minor' }, '-2'],
      [{ type: 'SHOT', key: 'D minor' }, '-2'],
      [{ type: 'SHOT', key: null }, ''],
      [{ type: 'STEM', bpm: null, key: 'Dorian' }, ''],
      [{ type: 'MIDI', bpm: null, key: null }, ''],
      [{ type: 'MIDI', bpm: 90, key: 'D minor' }, '124 BPM · -2'],
      [{ bpm: 92.5, key: 'E major' }, '124 BPM · -1'],
    ];
    for (const [over, applied] of cases) {
      const plan = matchPlan(file(over), project);
      expect(plan ? appliedText(plan) : '', JSON.stringify(over)).toBe(applied);
    }
    expect(matchPlan(file({}), { ...project, match: false })).toBeNull();
    expect(appliedText({ bpm: 92.5, shift: 5 })).toBe('92.5 BPM · +5');
  });

  it('reads a project tempo from 40 to 250 with one decimal at most', () => {
    const cases: [string, number | null][] = [
      ['124', 124], ['92.5', 92.5], ['92,5', 92.5], [' 40 ', 40], ['250', 250],
      ['39.9', null], ['250.1', null], ['1e2', null], ['120.25', null], ['', null], ['abc', null],
    ];
    for (const [text, bpm] of cases) expect(parseProjectBpm(text), text).toBe(bpm);
  });
});
