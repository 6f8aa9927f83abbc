import type { LocalFile, SoundSummary } from '../bridge';
import { kindLabel } from '../rules/kinds';
import { SoundPicture } from './sound_picture';

export const kDragHint = 'Drag into your DAW';

/** One part of the info line; `shrinks` when it is the part to cut first (free text of any length). */
export interface InfoPart {
  text: string;
  shrinks: boolean;
}

/** The info line's parts: kind, instrument, tempo, key and, in the flat list, the pack. */
export function soundInfoParts(file: LocalFile, withPack: boolean): InfoPart[] {
  const parts = [
    { text: kindLabel(file.type), shrinks: false },
    { text: file.instrument, shrinks: true },
    { text: typeof file.bpm === 'number' && file.bpm !== 0 ? `${file.bpm} BPM` : '', shrinks: false },
    { text: file.key ?? '', shrinks: false },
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

/** The row's tooltip: the whole name and info line, which the row may cut, then how to use the row. */
export function soundTooltip(file: LocalFile): string {
  return [file.name, soundInfo(file, true), kDragHint].filter((p) => p !== '').join('\n');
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
}

export function SoundRow({ file, top, flat, playing, onPlay, onDrag, id, selected, position, setSize, summary, onSelect }: Props) {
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
      title={soundTooltip(file)}
      style={{ top: `${top}px` }}
      onMouseDown={press}
      data-sample={file.sampleId}
    >
      <button
        class="play"
        type="button"
        tabIndex={-1}
        disabled={file.type === 'MIDI'}
        aria-label={`${playing ? 'Stop' : 'Play'} ${file.name}`}
        onClick={() => onPlay(file)}
      >
        {playing ? '■' : '▶'}
      </button>
      <div class="sound-text">
        <div class="sound-name">{file.name}</div>
        {/* A long instrument or pack is cut before the tempo and key, which a producer looks for. */}
        <div class="sound-info muted">
          {soundInfoParts(file, flat).map((part, i) => (
            <span key={i} class={part.shrinks ? 'info-shrink' : 'info-keep'}>
              {i > 0 ? ` · ${part.text}` : part.text}
            </span>
          ))}
        </div>
      </div>
      <SoundPicture sha256={file.sha256} summary={summary} />
    </div>
  );
}
