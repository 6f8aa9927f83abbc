import type { LocalFile } from '../bridge';
import { kindLabel } from '../rules/kinds';

export const kDragHint = 'Drag into your DAW';

/** The info line: kind, instrument, tempo, key and, in the flat list, the pack. */
export function soundInfo(file: LocalFile, withPack: boolean): string {
  const parts = [
    kindLabel(file.type),
    file.instrument,
    typeof file.bpm === 'number' && file.bpm !== 0 ? `${file.bpm} BPM` : '',
    file.key ?? '',
    withPack ? file.packCode : '',
  ];
  return parts.filter((p) => p !== '').join(' · ');
}

interface Props {
  file: LocalFile;
  top: number;
  flat: boolean;
  playing: boolean;
  onPlay: (file: LocalFile) => void;
  onDrag: (file: LocalFile) => void;
}

export function SoundRow({ file, top, flat, playing, onPlay, onDrag }: Props) {
  const press = (e: MouseEvent) => {
    if (e.button !== 0) return;
    if ((e.target as Element).closest('.play')) return;
    // The shell's drag takes over from here; the page's own text selection and drag stay out of it.
    e.preventDefault();
    onDrag(file);
  };
  return (
    <div
      class={playing ? 'sound-row playing' : 'sound-row'}
      role="listitem"
      title={kDragHint}
      style={{ top: `${top}px` }}
      onMouseDown={press}
      data-sample={file.sampleId}
    >
      <button
        class="play"
        type="button"
        disabled={file.type === 'MIDI'}
        aria-label={`${playing ? 'Stop' : 'Play'} ${file.name}`}
        onClick={() => onPlay(file)}
      >
        {playing ? '■' : '▶'}
      </button>
      <div class="sound-text">
        <div class="sound-name">{file.name}</div>
        <div class="sound-info muted">{soundInfo(file, flat)}</div>
      </div>
    </div>
  );
}
