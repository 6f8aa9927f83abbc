import { describe, expect, it } from 'vitest';
import { localFileUrl } from '../../src/bridge';
import type { LocalFile } from '../../src/bridge';
import { errorText } from '../../src/rules/error_text';
import { distinctInstruments, distinctKeys, digitsOnly, isFiltered, kEmptyFilter, matches, type Filter } from '../../src/rules/matching';
import { fractionPercent, percentOf } from '../../src/rules/percent';
import { sizeText } from '../../src/rules/size_text';
import { syncSummary } from '../../src/rules/sync_summary';
import { checkProgressLine, checkSummary } from '../../src/rules/check_summary';
import { isNewerVersion } from '../../src/rules/version_order';
import { progressLine } from '../../src/screens/library_screen';
import { pluginAction, pluginsLine, releaseFor, type PluginAction } from '../../src/screens/plugin_list';
import { soundInfo } from '../../src/browser/sound_row';

function file(over: Partial<LocalFile>): LocalFile {
  return {
    sampleId: 's1', packCode: 'DUSK', path: 'a.wav', name: 'warm keys', type: 'LOOP', instrument: 'Keys',
    bpm: 90, key: 'C minor', bars: 4, bytes: 1000, sha256: '', localPath: '/m/DUSK/a.wav', ...over,
  };
}
const f = (over: Partial<Filter>): Filter => ({ ...kEmptyFilter, ...over });

describe('size text', () => {
  it.each([
    [0, '0.0 MB'],
    [2_500_000, '2.5 MB'],
    [49_999, '0.0 MB'],
    [50_000, '0.1 MB'],
    [9_949_999, '9.9 MB'],
    [9_990_000, '10.0 MB'],
    [9_999_999, '10.0 MB'],
    [10_000_000, '10 MB'],
    [12_345_678, '12 MB'],
    [12_500_000, '13 MB'],
    [1_234_567_890, '1235 MB'],
  ])('%d bytes read %s', (bytes, text) => expect(sizeText(bytes)).toBe(text));
});

describe('check summary', () => {
  it.each([
    [{ checked: 60, repaired: 0, failed: 0 }, '60 checked'],
    [{ checked: 60, repaired: 2, failed: 1 }, '60 checked · 2 repaired · 1 failed'],
    [{ checked: 3, repaired: 0, failed: 3 }, '3 checked · 3 failed'],
    [{ checked: 0, repaired: 0, failed: 0 }, '0 checked'],
    [{ checked: 4, repaired: 1, failed: 0, kept: ['a: your file was kept as a (kept 1).wav'] }, '4 checked · 1 repaired · 1 kept'],
    [{ checked: 12_000, repaired: 1500, failed: 2000 }, '12,000 checked · 1,500 repaired · 2,000 failed'],
  ])('%o reads %s', (result, text) => expect(checkSummary(result)).toBe(text));

  it.each([
    [{ phase: 'checking', filesDone: 3, filesTotal: 60, bytesDone: 2_500_000, bytesTotal: 12_000_000 }, 'Checking 3 of 60 files · 2.5 MB of 12 MB'],
    [{ phase: 'repairing', filesDone: 0, filesTotal: 2, bytesDone: 0, bytesTotal: 300_000 }, 'Repairing 0 of 2 files · 0.0 MB of 0.3 MB'],
    [{ phase: 'checking', filesDone: 1000, filesTotal: 12_000, bytesDone: 2_500_000, bytesTotal: 12_000_000 }, 'Checking 1,000 of 12,000 files · 2.5 MB of 12 MB'],
  ])('progress %o reads %s', (p, text) => expect(checkProgressLine(p)).toBe(text));
});

describe('sync summary', () => {
  it.each([
    [{ downloaded: 3, removed: 0, failed: ['a: x'] }, '3 downloaded · 1 failed'],
    [{ downloaded: 0, removed: 0, failed: [] }, 'Up to date'],
    [{ downloaded: 2, removed: 4, failed: ['a', 'b'] }, '2 downloaded · 4 removed · 2 failed'],
    [{ downloaded: 0, removed: 1, failed: [] }, '1 removed'],
    [{ downloaded: 2, removed: 0, failed: ['c: x'], kept: ['a: your file was kept as a (kept 1).wav', 'b: …'] }, '2 downloaded · 1 failed · 2 kept'],
    [{ downloaded: 0, removed: 0, failed: [], kept: [] }, 'Up to date'],
    [{ downloaded: 1200, removed: 3000, failed: [] }, '1,200 downloaded · 3,000 removed'],
  ])('%o reads %s', (result, text) => expect(syncSummary(result)).toBe(text));

  it('progress line and meter', () => {
    const p = { filesDone: 2, filesTotal: 5, bytesDone: 2_500_000, bytesTotal: 12_000_000 };
    expect(progressLine(p)).toBe('2 of 5 files · 2.5 MB of 12 MB');
    expect(progressLine({ ...p, filesDone: 1000, filesTotal: 12_345 })).toBe('1,000 of 12,345 files · 2.5 MB of 12 MB');
    expect(percentOf(p.bytesDone, p.bytesTotal)).toBe(21);
    expect(percentOf(5, 0)).toBe(0);
    expect(fractionPercent(0.456)).toBe(46);
    expect(fractionPercent(0.005)).toBe(1);
  });
});

describe('version order', () => {
  it.each([
    ['1.10', '1.9', true],
    ['1.9', '1.10', false],
    ['2.0', '2', false],
    ['2', '2.0', false],
    ['2.0.1', '2', true],
    ['1.2-beta', '1.1', false],
    ['1.1', '1.2-beta', false],
    ['2.0', '1.x', true],
    ['1.10.0', '1.9.3', true],
    ['2.0', '2.0.0', false],
    ['1.0.0', '1.0.0', false],
    ['', '0', false],
  ])('%s newer than %s: %s', (a, b, newer) => expect(isNewerVersion(a, b)).toBe(newer));
});

describe('plug-in action', () => {
  const product = { kind: 'plugin', productId: 'p', slug: 'halo', title: 'Halo', releases: [{ platform: 'linux', version: '3.0' }, { platform: 'windows', version: '2.0' }] };
  it('takes the first release of this platform', () => {
    expect(releaseFor(product, 'windows')?.version).toBe('2.0');
    expect(releaseFor({ ...product, releases: undefined }, 'windows')).toBeUndefined();
  });
  it.each([
    [{ platform: 'windows', version: '1.10.0' }, '1.9.3', undefined, { kind: 'update', version: '1.10.0' }],
    [{ platform: 'windows', version: '2.0' }, '2.0.0', undefined, { kind: 'installed', version: '2.0.0' }],
    [{ platform: 'windows', version: '2.0' }, undefined, undefined, { kind: 'install' }],
    [undefined, '1.0.0', undefined, { kind: 'unavailable' }],
    [undefined, undefined, { slug: 'h', phase: 'downloading', fraction: 0.456 }, { kind: 'downloading', percent: 46 }],
    [undefined, undefined, { slug: 'h', phase: 'installing', fraction: 1 }, { kind: 'installing' }],
  ] as const)('release %o, installed %s, progress %o', (release, installed, progress, action) =>
    expect(pluginAction(release, installed, progress)).toEqual(action));

  it.each([
    ['an install and an update wait', [{ kind: 'install' }, { kind: 'update', version: '2' }, { kind: 'installed', version: '1' }], 'Plug-ins · 2 to install'],
    ['one is being fetched', [{ kind: 'downloading', percent: 40 }, { kind: 'installed', version: '1' }], 'Plug-ins · 1 installed'],
    ['none waits', [{ kind: 'installed', version: '1' }, { kind: 'unavailable' }], 'Plug-ins · 1 installed'],
    ['none is for this computer', [{ kind: 'unavailable' }], 'Plug-ins'],
  ] as [string, PluginAction[], string][])('folded line when %s', (_name, actions, line) => expect(pluginsLine(actions)).toBe(line));
});

describe('matching', () => {
  it.each<[string, Partial<LocalFile>, Partial<Filter>, boolean]>([
    ['each word in any field', { name: 'warm chord' }, { search: 'CHORD dusk' }, true],
    ['every word must occur', {}, { search: 'warm trumpet' }, false],
    ['the kind label is searched', { type: 'LOOP', name: 'x' }, { search: 'loop' }, true],
    ['a one-shot through its label', { type: 'SHOT' }, { search: 'one-shot' }, true],
    ['an unknown kind adds no label', { type: 'OTHER', name: 'x', instrument: 'y', key: null }, { search: 'other' }, false],
    ['the key is searched', {}, { search: 'minor' }, true],
    ['white space runs only split', {}, { search: '   ' }, true],
    ['kinds', { type: 'STEM' }, { kinds: ['LOOP', 'STEM'] }, true],
    ['kinds exclude', { type: 'SHOT' }, { kinds: ['LOOP', 'STEM'] }, false],
    ['instrument exactly', { instrument: 'Keys' }, { instrument: 'keys' }, false],
    ['key exactly', { key: 'C minor' }, { key: 'C minor' }, true],
    ['lowest BPM', { bpm: 90 }, { bpmFrom: '90' }, true],
    ['lowest BPM above', { bpm: 89 }, { bpmFrom: '90' }, false],
    ['highest BPM', { bpm: 90 }, { bpmTo: '90' }, true],
    ['highest BPM below', { bpm: 91 }, { bpmTo: '90' }, false],
    ['lowest BPM 0 hides files without a tempo', { bpm: null }, { bpmFrom: '0' }, false],
    ['highest BPM hides files without a tempo', { bpm: null }, { bpmTo: '200' }, false],
    ['bpm 0 passes a lowest BPM of 0', { bpm: 0 }, { bpmFrom: '0' }, true],
    // Beyond the text: the tempo and the usual spellings of a key.
    ['a tempo', { bpm: 120 }, { search: '120' }, true],
    ['a tempo with its unit', { bpm: 120 }, { search: '120bpm' }, true],
    ['a tempo and its unit apart', { bpm: 120 }, { search: '120 BPM' }, true],
    ['another tempo', { bpm: 121 }, { search: '120' }, false],
    ['a number still found in the name', { bpm: 90, name: 'riser 120' }, { search: '120' }, true],
    ['no tempo', { bpm: null }, { search: '120bpm' }, false],
    ['a tempo with other words', { bpm: 120, name: 'warm keys' }, { search: 'warm 120' }, true],
    ['a tempo with a missing word', { bpm: 120 }, { search: 'trumpet 120' }, false],
    ['Dm', { key: 'D minor' }, { search: 'Dm' }, true],
    ['D minor', { key: 'Dm' }, { search: 'D minor' }, true],
    ['D min', { key: 'D minor' }, { search: 'D min' }, true],
    ['d-', { key: 'D minor' }, { search: 'd-' }, true],
    ['Dm is not D major', { key: 'D major' }, { search: 'Dm' }, false],
    ['Dm is not C minor', { key: 'C minor', name: 'x', instrument: 'y', packCode: 'z' }, { search: 'Dm' }, false],
    ['F#m and F♯ minor', { key: 'F♯ minor' }, { search: 'f#m' }, true],
    ['B♭ major as Bb maj', { key: 'Bb major' }, { search: 'B♭ maj' }, true],
    ['a key with other words', { key: 'D minor', instrument: 'Keys' }, { search: 'keys dm 90' }, true],
    ['the text of two words still counts', { key: null, name: 'd minor chord' }, { search: 'D minor' }, true],
  ])('%s', (_name, over, filter, expected) => expect(matches(file(over), f(filter))).toBe(expected));

  it('counts a state back at its empty value as not filtered', () => {
    expect(isFiltered(kEmptyFilter)).toBe(false);
    expect(isFiltered(f({ kinds: [] }))).toBe(false);
    expect(isFiltered(f({ bpmTo: '1' }))).toBe(true);
  });

  it('keeps only digits in a BPM field', () => {
    expect(digitsOnly('1a2')).toBe('12');
    expect(digitsOnly('１2.5 -x')).toBe('25');
  });

  it('sorts instruments and keys by character code', () => {
    const files = [file({ instrument: 'bass', key: 'a minor' }), file({ instrument: 'Drums', key: null }), file({ instrument: 'Bass', key: 'C minor' }), file({ instrument: 'bass', key: '' })];
    expect(distinctInstruments(files)).toEqual(['Bass', 'Drums', 'bass']);
    expect(distinctKeys(files)).toEqual(['C minor', 'a minor']);
  });
});

describe('sound info line', () => {
  it.each<[Partial<LocalFile>, boolean, string]>([
    [{}, false, 'Loop · Keys · 90 BPM · C minor'],
    [{}, true, 'Loop · Keys · 90 BPM · C minor · DUSK'],
    [{ bpm: 0, key: null, type: 'SHOT' }, false, 'One-shot · Keys'],
    [{ type: 'ODD', instrument: '' }, false, '90 BPM · C minor'],
  ])('%o', (over, flat, text) => expect(soundInfo(file(over), flat)).toBe(text));
});

describe('error text', () => {
  it.each([
    ["Can't reach Velmora. Check your internet connection.", "Can't reach Velmora. Check your internet connection."],
    [new Error('boom'), 'Something went wrong.'],
    [{ message: 'x' }, 'Something went wrong.'],
    [undefined, 'Something went wrong.'],
    ['', ''],
  ])('%o reads %s', (reason, text) => expect(errorText(reason)).toBe(text));
});

describe('local file address', () => {
  it.each([
    ['/home/ana/Music/Velmora/DUSK/Keys/warm keys #1.wav', 'porvik-file://localhost/home/ana/Music/Velmora/DUSK/Keys/warm%20keys%20%231.wav'],
    ['/home/zoë/Music/a?b%.wav', 'porvik-file://localhost/home/zo%C3%AB/Music/a%3Fb%25.wav'],
    ['C:\\Users\\Ana\\Music\\x.wav', 'porvik-file://localhost/C%3A/Users/Ana/Music/x.wav'],
  ])('%s', (path, url) => expect(localFileUrl(path)).toBe(url));
});
