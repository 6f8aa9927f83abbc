import { useEffect, useRef, useState } from 'preact/hooks';
import type { Bridge, LocalFile, SoundSummary } from '../bridge';

// What the core allows per call; a screenful is about twenty rows.
const kMaxPerCall = 200;

/**
 * The pictures of the sounds in view, asked of the core once per screenful: after each render the rows
 * in view whose pictures are neither known nor asked for go out in one call. Known pictures stay for
 * the browser's life (a picture belongs to a file's content, which its hash names).
 *
 * The call goes out in a task of its own, for the rows in view by then: the list is drawn first, and
 * while a search is being typed, a screenful that the next keystroke replaces is never asked about.
 */
export function useSoundSummaries(bridge: Bridge, inView: readonly LocalFile[]): Map<string, SoundSummary | null> {
  const known = useRef(new Map<string, SoundSummary | null>());
  const asked = useRef(new Set<string>());
  const [, setVersion] = useState(0);
  const live = useRef(true);
  const rows = useRef(inView);
  rows.current = inView;
  useEffect(
    () => () => {
      live.current = false;
    },
    [],
  );

  useEffect(() => {
    const id = setTimeout(() => ask());
    return () => clearTimeout(id);
  });

  const ask = () => {
    if (!live.current) return;
    const wanted: { sha256: string; path: string }[] = [];
    for (const file of rows.current) {
      const sha = file.sha256;
      if (!sha || known.current.has(sha) || asked.current.has(sha)) continue;
      asked.current.add(sha);
      wanted.push({ sha256: sha, path: file.localPath });
      if (wanted.length === kMaxPerCall) break;
    }
    if (wanted.length === 0) return;
    bridge.invoke('sound_summaries', { files: wanted }).then(
      (answer) => {
        for (const w of wanted) known.current.set(w.sha256, answer?.[w.sha256] ?? null);
        if (live.current) setVersion((v) => v + 1);
      },
      () => {
        // Asked again when the rows come into view again.
        for (const w of wanted) asked.current.delete(w.sha256);
      },
    );
  };
  return known.current;
}

// Drawn paths by hash: a row scrolled back into view is not computed again.
const pathCache = new Map<string, string>();

// Columns drawn: about one per pixel of the picture's width; the core's points are folded into them.
const kDrawnColumns = 84;

function wavePath(peaks: readonly number[]): string {
  // A filled outline mirrored around the middle line, in a 0..n × 0..200 box, whole numbers only.
  const n = Math.min(kDrawnColumns, peaks.length);
  const half = new Array<number>(n);
  for (let c = 0; c < n; c++) {
    let top = 0;
    const end = Math.floor(((c + 1) * peaks.length) / n);
    for (let i = Math.floor((c * peaks.length) / n); i < end; i++) top = Math.max(top, peaks[i]!);
    half[c] = Math.max(1, Math.min(100, Math.round(top)));
  }
  let d = `M0,${100 - half[0]!}`;
  for (let i = 1; i < n; i++) d += `L${i},${100 - half[i]!}`;
  for (let i = n - 1; i >= 0; i--) d += `L${i},${100 + half[i]!}`;
  return `${d}Z`;
}

function rollPath(notes: readonly [number, number, number][], low: number, high: number): string {
  const rows = high - low + 1;
  const h = 100 / rows;
  let d = '';
  for (const [start, length, pitch] of notes) {
    const y = (high - pitch) * h;
    d += `M${start},${y.toFixed(1)}h${Math.max(4, length)}v${Math.max(2, h - 1).toFixed(1)}h${-Math.max(4, length)}Z`;
  }
  return d;
}

/** A row's small picture: the waveform of a sound, the notes of a MIDI file, nothing without a summary. */
export function SoundPicture({ sha256, summary }: { sha256: string; summary: SoundSummary | null | undefined }) {
  if (!summary) return <span class="sound-picture" aria-hidden="true" />;
  if ('wave' in summary) {
    const { peaks } = summary.wave;
    let d = pathCache.get(sha256);
    if (d === undefined) pathCache.set(sha256, (d = wavePath(peaks)));
    return (
      <svg class="sound-picture wave" viewBox={`0 0 ${Math.max(1, Math.min(kDrawnColumns, peaks.length) - 1)} 200`} preserveAspectRatio="none" aria-hidden="true">
        <path d={d} />
      </svg>
    );
  }
  const { notes } = summary.roll;
  let low = 127;
  let high = 0;
  for (const [, , p] of notes) {
    low = Math.min(low, p);
    high = Math.max(high, p);
  }
  if (notes.length === 0) return <span class="sound-picture" aria-hidden="true" />;
  // At least an octave tall, so a few notes do not become fat bars.
  if (high - low < 11) {
    low = Math.max(0, low - Math.floor((11 - (high - low)) / 2));
    high = Math.min(127, low + 11);
  }
  let d = pathCache.get(sha256);
  if (d === undefined) pathCache.set(sha256, (d = rollPath(notes, low, high)));
  return (
    <svg class="sound-picture roll" viewBox="0 0 1000 100" preserveAspectRatio="none" aria-hidden="true">
      <path d={d} />
    </svg>
  );
}
