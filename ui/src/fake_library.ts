import type { LocalFile, Product, SoundSummary } from './bridge';

// Made-up libraries for the fake core: the demo in a plain browser, the browser tests and the benchmark.

const kInstruments = ['Drums', 'Bass', 'Keys', 'Synth', 'Guitar', 'Vocals', 'Percussion', 'Strings', 'Brass', 'FX'];
const kKeys = ['C minor', 'D minor', 'E minor', 'F major', 'G major', 'A minor', 'B♭ major', 'F# minor'];
const kTypes = ['LOOP', 'LOOP', 'SHOT', 'SHOT', 'MIDI', 'STEM'];
const kWords = ['dusty', 'warm', 'bright', 'tape', 'velvet', 'neon', 'hollow', 'crisp', 'lofi', 'airy', 'deep', 'glass'];
const kNouns = ['groove', 'stab', 'pad', 'kick', 'snare', 'hat', 'chord', 'riff', 'swell', 'chop', 'pluck', 'drone'];

export interface PackSize {
  code: string;
  count: number;
}

/** Deterministic pseudo-random numbers, so a generated library is the same on every run. */
function rng(seed: number): () => number {
  let s = seed >>> 0 || 1;
  return () => {
    s ^= s << 13;
    s ^= s >>> 17;
    s ^= s << 5;
    return (s >>> 0) / 4294967296;
  };
}

export function generateFiles(packs: PackSize[], folder = '/home/demo/Music/Velmora', seed = 7): LocalFile[] {
  const random = rng(seed);
  const pick = <T>(list: readonly T[]): T => list[Math.floor(random() * list.length)]!;
  const files: LocalFile[] = [];
  for (const pack of packs) {
    for (let i = 0; i < pack.count; i++) {
      const type = pick(kTypes);
      const instrument = pick(kInstruments);
      const tempo = type === 'SHOT' ? null : 70 + Math.floor(random() * 90);
      const key = instrument === 'Drums' || instrument === 'Percussion' ? null : pick(kKeys);
      const n = String(i + 1).padStart(3, '0');
      const name = `${pack.code.toLowerCase()}_${pick(kWords)}_${instrument.toLowerCase()}_${pick(kNouns)}_${n}`;
      const ext = type === 'MIDI' ? 'mid' : 'wav';
      const path = `${instrument}/${name}.${ext}`;
      files.push({
        sampleId: `${pack.code}-${n}`,
        packCode: pack.code,
        path,
        name,
        type,
        instrument,
        bpm: tempo,
        key,
        bars: type === 'LOOP' ? 4 : null,
        bytes: type === 'MIDI' ? 2_000 + Math.floor(random() * 4_000) : 200_000 + Math.floor(random() * 3_000_000),
        sha256: fakeSha256(`${pack.code}/${path}`),
        localPath: `${folder}/${pack.code}/${path}`,
      });
    }
  }
  // The core lists by pack code, then path, byte by byte.
  files.sort((a, b) => (a.packCode === b.packCode ? cmp(a.path, b.path) : cmp(a.packCode, b.packCode)));
  return files;
}

/** A made-up content hash, different for every path (the fake core's pictures are keyed by it). */
export function fakeSha256(text: string): string {
  let out = '';
  let h = 2166136261;
  for (let round = 0; round < 8; round++) {
    for (let i = 0; i < text.length; i++) h = Math.imul(h ^ text.charCodeAt(i), 16777619) >>> 0;
    h = Math.imul(h ^ round, 16777619) >>> 0;
    out += h.toString(16).padStart(8, '0');
  }
  return out;
}

/** A made-up picture for a file: a piano roll for MIDI, else a waveform shaped by its kind. */
export function fakeSummary(file: LocalFile): SoundSummary | null {
  if (file.localPath.endsWith('.broken.wav')) return null;
  const random = rng(parseInt(file.sha256.slice(0, 8), 16) || 1);
  if (file.type === 'MIDI') {
    const notes: [number, number, number][] = [];
    const root = 48 + Math.floor(random() * 12);
    for (let t = 0; t < 1000; t += 125) {
      const chord = random() < 0.5;
      notes.push([t, 110, root + Math.floor(random() * 12)]);
      if (chord) notes.push([t, 110, root + 12 + Math.floor(random() * 7)]);
    }
    return { roll: { notes } };
  }
  const peaks: number[] = [];
  const beats = file.type === 'LOOP' ? 8 : 1;
  for (let i = 0; i < 240; i++) {
    const phase = (i * beats) / 240 - Math.floor((i * beats) / 240);
    const envelope = file.type === 'STEM' ? 0.5 + 0.4 * Math.sin(i / 9) : Math.exp(-phase * 5);
    peaks.push(Math.round(Math.min(1, envelope * (0.55 + 0.45 * random())) * 100));
  }
  return { wave: { seconds: file.type === 'SHOT' ? 0.8 : 6, peaks } };
}

function cmp(a: string, b: string): number {
  return a < b ? -1 : a > b ? 1 : 0;
}

export const kDemoPacks: PackSize[] = [
  { code: 'DUSK', count: 42 },
  { code: 'LOFI-KEYS', count: 36 },
  { code: 'NEON-DRUMS', count: 58 },
  { code: 'STARTER', count: 24 },
];

export const kDemoProducts: Product[] = [
  {
    kind: 'plugin',
    productId: 'prod-tapewarm',
    slug: 'tapewarm',
    title: 'Tapewarm',
    releases: [
      { platform: 'windows', version: '1.10.0' },
      { platform: 'linux', version: '1.10.0' },
    ],
  },
  {
    kind: 'plugin',
    productId: 'prod-halo',
    slug: 'halo',
    title: 'Halo Reverb',
    releases: [
      { platform: 'windows', version: '2.0' },
      { platform: 'linux', version: '2.0' },
    ],
  },
  { kind: 'plugin', productId: 'prod-grit', slug: 'grit', title: 'Grit Saturator', releases: [{ platform: 'windows', version: '0.9.1' }] },
  { kind: 'pack', productId: 'prod-dusk', slug: 'dusk', title: 'Dusk' },
];
