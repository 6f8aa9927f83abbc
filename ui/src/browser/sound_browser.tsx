import { useMemo, useState } from 'preact/hooks';
import type { LocalFile } from '../bridge';
import { useBridge } from '../bridge_context';
import { errorText } from '../rules/error_text';
import { isFiltered, kEmptyFilter, makeMatcher, type Filter } from '../rules/matching';
import { sizeText } from '../rules/size_text';
import { Filters } from './filters';
import { buildLibraryIndex, type LibraryIndex, type Pack } from './library_index';
import { usePreviewPlayer } from './preview_player';
import { SoundRow } from './sound_row';
import { uniformLayout, useVisibleRange, variableLayout, type ListLayout } from './virtual_list';

// Row geometry, kept in step with the style sheet: rows are laid out by these numbers so that only
// the rows in view need to exist in the document.
export const kRowHeight = 52;
const kRowStride = kRowHeight + 4;
export const kPackHeaderHeight = 40;
const kListPadEnd = 8;

/** One entry of the grouped view: a pack header, or a sound of the open pack. */
type GroupedItem = { pack: Pack } | { file: number };

interface Props {
  files: LocalFile[];
  dragIcon: string;
  reportError: (text: string) => void;
}

export function SoundBrowser({ files, dragIcon, reportError }: Props) {
  const bridge = useBridge();
  const [filter, setFilter] = useState<Filter>(kEmptyFilter);
  const [openPack, setOpenPack] = useState<string | null>(null);
  const player = usePreviewPlayer(bridge);

  const index = useMemo(() => buildLibraryIndex(files), [files]);
  const filtered = isFiltered(filter);
  const matched = useMemo(() => (filtered ? matchAll(index, filter) : null), [index, filter, filtered]);

  const startDrag = (file: LocalFile) => {
    bridge.startDrag([file.localPath], dragIcon).catch((e: unknown) => reportError(errorText(e)));
  };

  return (
    <div class="sound-browser">
      {/* The one preview player; it lives as long as the browser. */}
      <audio ref={player.audio} preload="auto" hidden />
      {files.length === 0 ? null : (
        <>
          <Filters index={index} filter={filter} onChange={setFilter} shown={matched?.length ?? files.length} />
          {matched ? (
            <FlatList index={index} matched={matched} playingId={player.playingId} onPlay={player.toggle} onDrag={startDrag} />
          ) : (
            <GroupedList
              index={index}
              openPack={openPack}
              onToggle={(code) => setOpenPack((open) => (open === code ? null : code))}
              playingId={player.playingId}
              onPlay={player.toggle}
              onDrag={startDrag}
            />
          )}
        </>
      )}
    </div>
  );
}

function matchAll(index: LibraryIndex, filter: Filter): number[] {
  const test = makeMatcher(filter, (_file, i) => index.searchTexts[i]!);
  const out: number[] = [];
  const { files } = index;
  for (let i = 0; i < files.length; i++) if (test(files[i]!, i)) out.push(i);
  return out;
}

interface ListProps {
  index: LibraryIndex;
  playingId: string | null;
  onPlay: (file: LocalFile) => void;
  onDrag: (file: LocalFile) => void;
}

function FlatList({ index, matched, playingId, onPlay, onDrag }: ListProps & { matched: number[] }) {
  const layout = useMemo(() => uniformLayout(matched.length, kRowStride, kListPadEnd), [matched.length]);
  const { ref, first, last } = useVisibleRange(layout);
  const rows = [];
  for (let i = first; i < last; i++) {
    const file = index.files[matched[i]!]!;
    rows.push(
      <SoundRow key={file.sampleId} file={file} top={layout.top(i)} flat playing={playingId === file.sampleId} onPlay={onPlay} onDrag={onDrag} />,
    );
  }
  return (
    <div class="vlist sound-list flat" role="list" ref={ref} style={{ height: `${layout.total}px` }}>
      {rows}
    </div>
  );
}

function GroupedList({ index, openPack, onToggle, playingId, onPlay, onDrag }: ListProps & { openPack: string | null; onToggle: (code: string) => void }) {
  const { items, layout } = useMemo(() => groupedItems(index, openPack), [index, openPack]);
  const { ref, first, last } = useVisibleRange(layout);
  const rows = [];
  for (let i = first; i < last; i++) {
    const item = items[i]!;
    const top = layout.top(i);
    if ('pack' in item) {
      const { pack } = item;
      const open = pack.code === openPack;
      rows.push(
        <div class="pack" key={`pack:${pack.code}`} style={{ top: `${top}px` }}>
          <button class="pack-header" type="button" aria-expanded={open} onClick={() => onToggle(pack.code)}>
            <span>
              {open ? '▾' : '▸'} {pack.code}
            </span>
            <span class="pack-meta muted">
              {pack.indices.length} sounds · {sizeText(pack.bytes)}
            </span>
          </button>
        </div>,
      );
    } else {
      const file = index.files[item.file]!;
      rows.push(
        <SoundRow key={file.sampleId} file={file} top={top} flat={false} playing={playingId === file.sampleId} onPlay={onPlay} onDrag={onDrag} />,
      );
    }
  }
  return (
    <div class="vlist grouped" role="list" ref={ref} style={{ height: `${layout.total}px` }}>
      {rows}
    </div>
  );
}

function groupedItems(index: LibraryIndex, openPack: string | null): { items: GroupedItem[]; layout: ListLayout } {
  const items: GroupedItem[] = [];
  const heights: number[] = [];
  for (const pack of index.packs) {
    items.push({ pack });
    heights.push(kPackHeaderHeight);
    if (pack.code !== openPack) continue;
    for (const i of pack.indices) {
      items.push({ file: i });
      heights.push(kRowStride);
    }
    heights[heights.length - 1]! += kListPadEnd;
  }
  return { items, layout: variableLayout(heights) };
}
