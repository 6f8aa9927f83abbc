import type { RefObject } from 'preact';
import { useEffect, useRef } from 'preact/hooks';
import type { LocalFile, SoundSummary } from '../bridge';
import { kindLabel } from '../rules/kinds';
import { appliedText, type MatchPlan } from '../rules/project_match';
import { kCantMatch } from './project_control';
import { SoundPicture } from './sound_picture';

export const kDragHint = 'Drag into your DAW';
export const kCantPlay = "Can't play this file";
export const kMatchedTo = 'Matched to the project:';

/**
 * One part of the info line; `shrinks` when it is the part to cut first (free text of any length),
 * `matched` when it says what matching to the project applies.
 */
export interface InfoPart {
  text: string;
  shrinks: boolean;
  matched?: boolean;
}

/**
 * The info line's parts: kind, instrument, tempo, key and, in the flat list, the pack. While the sound
 * is matched to the project, what is applied ("124 BPM · +3") stands in for its own tempo and key.
 */
export function soundInfoParts(file: LocalFile, withPack: boolean, match: MatchPlan | null = null): InfoPart[] {
  const own = [
    { text: typeof file.bpm === 'number' && file.bpm !== 0 ? `${file.bpm} BPM` : '', shrinks: false },
    { text: file.key ?? '', shrinks: false },
  ];
  const parts = [
    { text: kindLabel(file.type), shrinks: false },
    { text: file.instrument, shrinks: true },
    ...(match ? [{ text: appliedText(match), shrinks: false, matched: true }] : own),
    { text: withPack ? file.packCode : '', shrinks: true },
  ];
  return parts.filter((p) => p.text !== '');
}

/** The info line: kind, instrument, tempo, key and, in the flat list, the pack. */
export function soundInfo(file: LocalFile, withPack: boolean): string {
  return soundInfoParts(file, withPack)
    .map((p) => p.text)
    .join(' · ');
}

/**
 * The row's tooltip: the whole name and info line, which the row may cut, what matching applies, then
 * how to use the row.
 */
export function soundTooltip(file: LocalFile, match: MatchPlan | null = null): string {
  const matched = match ? `${kMatchedTo} ${appliedText(match)}` : '';
  return [file.name, soundInfo(file, true), matched, kDragHint].filter((p) => p !== '').join('\n');
}

interface Props {
  file: LocalFile;
  top: number;
  flat: boolean;
  playing: boolean;
  onPlay: (file: LocalFile) => void;
  onDrag: (file: LocalFile) => void;
  /** The listbox option's identity and place, for assistive technology. */
  id: string;
  selected: boolean;
  position: number;
  setSize: number;
  summary: SoundSummary | null | undefined;
  onSelect: () => void;
  /** The last try to play this sound failed. */
  failed: boolean;
  /** Plays from a point of the sound (a fraction of its length). */
  onSeek: (file: LocalFile, fraction: number) => void;
  /** The preview player, whose place the playhead shows on the playing row. */
  audio: RefObject<HTMLAudioElement | null>;
  /** What matching to the project applies to this sound, if anything. */
  match: MatchPlan | null;
  /** The sound plays as it is: its matched copy could not be made. */
  unmatched: boolean;
  /** The player can play it (a MIDI file only where the core has a synthesizer). */
  canPlay: boolean;
}

/** Where the player is in the sound, as a line over its picture; moved every frame without a render. */
function Playhead({ audio }: { audio: RefObject<HTMLAudioElement | null> }) {
  const head = useRef<HTMLDivElement>(null);
  useEffect(() => {
    let frame = 0;
    const tick = () => {
      const el = audio.current;
      if (el && head.current) head.current.style.left = `${el.duration > 0 ? (el.currentTime / el.duration) * 100 : 0}%`;
      frame = requestAnimationFrame(tick);
    };
    tick();
    return () => cancelAnimationFrame(frame);
  }, [audio]);
  return <div class="playhead" ref={head} aria-hidden="true" />;
}

export function SoundRow({ file, top, flat, playing, onPlay, onDrag, id, selected, position, setSize, summary, onSelect, failed, onSeek, audio, match, unmatched, canPlay }: Props) {
  // A press in the picture of a sound that can play chooses where it plays from; it drags nothing.
  const pressPicture = (e: MouseEvent) => {
    if (e.button !== 0 || !canPlay) return;
    e.preventDefault();
    e.stopPropagation();
    onSelect();
    const box = (e.currentTarget as HTMLElement).getBoundingClientRect();
    onSeek(file, box.width > 0 ? (e.clientX - box.left) / box.width : 0);
  };
  const press = (e: MouseEvent) => {
    if (e.button !== 0) return;
    onSelect();
    // The focus stays with the list, so the keys keep working after a click.
    e.preventDefault();
    if ((e.target as Element).closest('.play')) return;
    // The shell's drag takes over from here; the page's own text selection and drag stay out of it.
    onDrag(file);
  };
  return (
    <div
      class={`sound-row${playing ? ' playing' : ''}${selected ? ' selected' : ''}`}
      role="option"
      id={id}
      aria-selected={selected}
      aria-posinset={position + 1}
      aria-setsize={setSize}
      title={soundTooltip(file, match)}
      style={{ top: `${top}px` }}
      onMouseDown={press}
      data-sample={file.sampleId}
    >
      <button
        class="play"
        type="button"
        tabIndex={-1}
        disabled={!canPlay}
        aria-label={`${playing ? 'Stop' : 'Play'} ${file.name}`}
        onClick={() => onPlay(file)}
      >
        {playing ? '■' : '▶'}
      </button>
      <div class="sound-text">
        <div class="sound-name">{file.name}</div>
        {failed || unmatched ? (
          <div class="sound-info play-failed" role="alert">
            {failed ? kCantPlay : kCantMatch}
          </div>
        ) : (
          // A long instrument or pack is cut before the tempo and key, which a producer looks for.
          <div class="sound-info muted">
            {soundInfoParts(file, flat, match).map((part, i) => (
              <span key={i} class={part.shrinks ? 'info-shrink' : part.matched ? 'info-keep matched' : 'info-keep'}>
                {i > 0 ? ` · ${part.text}` : part.text}
              </span>
            ))}
          </div>
        )}
      </div>
      <div class={canPlay ? 'sound-wave seekable' : 'sound-wave'} onMouseDown={pressPicture}>
        <SoundPicture sha256={file.sha256} summary={summary} />
        {playing ? <Playhead audio={audio} /> : null}
      </div>
    </div>
  );
}
