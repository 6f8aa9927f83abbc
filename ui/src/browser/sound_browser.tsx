import { render, type RefObject } from 'preact';
import { useEffect, useLayoutEffect, useMemo, useRef, useState } from 'preact/hooks';
import type { LocalFile } from '../bridge';
import { useBridge } from '../bridge_context';
import { countText } from '../rules/count_text';
import { errorText } from '../rules/error_text';
import { isFiltered, kEmptyFilter, type Filter } from '../rules/matching';
import { sizeText } from '../rules/size_text';
import { Filters } from './filters';
import type { Matches } from './file_set';
import { buildLibraryIndex, type LibraryIndex, type Pack } from './library_index';
import { matchPlan, type ProjectSetup } from '../rules/project_match';
import { usePreviewPlayer } from './preview_player';
import { kCantMatch, ProjectControl, useProjectSetup } from './project_control';
import { useSoundSummaries } from './sound_picture';
import { SoundRow } from './sound_row';
import { uniformLayout, useVisibleRange, variableLayout, type ListLayout } from './virtual_list';

// Row geometry, kept in step with the style sheet: rows are laid out by these numbers so that only
// the rows in view need to exist in the document.
export const kRowHeight = 52;
const kRowStride = kRowHeight + 4;
export const kPackHeaderHeight = 40;
const kListPadEnd = 8;

export const kSoundsLabel = 'Sounds';
export const kAudition = 'Audition';
export const kAuditionHint = 'Play each sound as the arrow keys reach it';
export const kVolume = 'Volume';

/** One entry of the list: a pack header, or a sound (its position in the file list). */
type Item = { pack: Pack } | { file: number };

/** What the list shows: grouped by pack, or flat while filtered. */
interface ListView {
  count: number;
  layout: ListLayout;
  flat: boolean;
  itemAt(i: number): Item;
  /** Where a file of the list stands in the flat list, or -1; only the flat list answers. */
  positionOfFile?(file: number): number;
}

/** The selected entry, by identity, so it survives the list changing around it. */
type Selection = { file: string } | { pack: string } | null;

interface Props {
  files: LocalFile[];
  dragIcon: string;
  reportError: (text: string) => void;
}

export function SoundBrowser({ files, dragIcon, reportError }: Props) {
  const bridge = useBridge();
  const [filter, setFilter] = useState<Filter>(kEmptyFilter);
  const [openPack, setOpenPack] = useState<string | null>(null);
  const [selection, setSelection] = useState<Selection>(null);
  const [audition, setAudition] = useState(true);
  const project = useProjectSetup(bridge, reportError);
  const player = usePreviewPlayer(bridge, project.setup);
  const searchRef = useRef<HTMLInputElement>(null);
  const listRef = useRef<HTMLDivElement>(null);
  const barRef = useRef<HTMLDivElement>(null);
  // Set by a keyboard move: the selected row is brought into view after the next render.
  const reveal = useRef(false);

  const index = useMemo(() => buildLibraryIndex(files), [files]);
  // What makes searches fast is prepared as soon as the list shows, not on the first keystrokes.
  useEffect(() => prepareInBackground(index), [index]);
  const filtered = isFiltered(filter);
  const matched = useMemo(() => (filtered ? index.search.match(filter) : null), [index, filter, filtered]);
  const view = useMemo(() => (matched ? flatView(matched) : groupedView(index, openPack)), [index, matched, openPack]);

  // While matching, the sound is dragged as it sounds: the core's matched copy, under its new name.
  // A copy that cannot be made leaves the sound itself to drag, and says why.
  const startDrag = (file: LocalFile) => {
    const drag = (path: string) => bridge.startDrag([path], dragIcon).catch((e: unknown) => reportError(errorText(e)));
    const setup = project.setup;
    if (!matchPlan(file, setup)) return void drag(file.localPath);
    bridge.invoke('matched_sound', { sampleId: file.sampleId, bpm: setup.bpm, key: setup.key, drag: true }).then(
      (copy) => drag(copy.path),
      (e: unknown) => {
        reportError(typeof e === 'string' ? e : kCantMatch);
        void drag(file.localPath);
      },
    );
  };
  const togglePack = (code: string) => setOpenPack((open) => (open === code ? null : code));

  // The selected sound's place in the file list, looked up once per selection: in the flat list its
  // row is then found among the matches' numbers, without reading every row of a large list.
  const selectedFile = useMemo(() => (selection && 'file' in selection ? index.files.findIndex((f) => f.sampleId === selection.file) : -1), [index, selection]);

  const positionOfSelection = (): number => {
    const sel = selection;
    if (!sel) return -1;
    // The flat list has no pack rows.
    if (view.positionOfFile) return 'file' in sel ? view.positionOfFile(selectedFile) : -1;
    for (let i = 0; i < view.count; i++) {
      const item = view.itemAt(i);
      if ('pack' in sel ? 'pack' in item && item.pack.code === sel.pack : 'file' in item && index.files[item.file]!.sampleId === sel.file)
        return i;
    }
    return -1;
  };

  const moveTo = (i: number) => {
    if (view.count === 0) return;
    const at = Math.max(0, Math.min(view.count - 1, i));
    const item = view.itemAt(at);
    reveal.current = true;
    if ('pack' in item) {
      setSelection({ pack: item.pack.code });
      return;
    }
    const file = index.files[item.file]!;
    setSelection({ file: file.sampleId });
    // Auditioning: the sound reached plays at once; headers and MIDI leave the current one playing.
    // Without it, moving on stops the preview.
    if (!audition) player.stop();
    else if (player.playable(file) && player.playingId !== file.sampleId) player.play(file);
  };

  const onKeyDown = (e: KeyboardEvent) => {
    if (e.altKey || e.ctrlKey || e.metaKey) return;
    const at = positionOfSelection();
    const item = at >= 0 ? view.itemAt(at) : null;
    switch (e.key) {
      case 'ArrowDown':
        moveTo(at < 0 ? 0 : at + 1);
        break;
      case 'ArrowUp':
        moveTo(at < 0 ? 0 : at - 1);
        break;
      case 'Home':
        moveTo(0);
        break;
      case 'End':
        moveTo(view.count - 1);
        break;
      case ' ':
      case 'Enter':
        if (!item) return;
        if ('pack' in item) togglePack(item.pack.code);
        else if (e.key === ' ') {
          const file = index.files[item.file]!;
          if (player.playable(file)) player.toggle(file);
        } else return;
        break;
      default:
        // Typing goes to the search box, where the letter lands at the end of what is there.
        if (e.key.length === 1 && e.key !== ' ') {
          const input = searchRef.current;
          if (!input) return;
          setFilter((f) => ({ ...f, search: f.search + e.key }));
          input.focus();
          break;
        }
        return;
    }
    e.preventDefault();
  };

  // Keys pressed while nothing has the focus (the window just shown) go to the list.
  useEffect(() => {
    const keys = new Set(['ArrowDown', 'ArrowUp', 'Home', 'End']);
    const onWindowKey = (e: KeyboardEvent) => {
      const el = listRef.current;
      const idle = document.activeElement === null || document.activeElement === document.body;
      if (!el || !idle || !keys.has(e.key)) return;
      el.focus({ preventScroll: true });
      onKeyDown(e);
    };
    window.addEventListener('keydown', onWindowKey);
    return () => window.removeEventListener('keydown', onWindowKey);
  });

  // From the search box, ↓ moves into the list.
  const onSearchKey = (e: KeyboardEvent) => {
    if (e.key !== 'ArrowDown' || !listRef.current) return;
    e.preventDefault();
    listRef.current.focus({ preventScroll: true });
    moveTo(positionOfSelection() < 0 ? 0 : positionOfSelection());
  };

  const selectedAt = positionOfSelection();
  // Before the frame is drawn, so the selection never shows off screen.
  useLayoutEffect(() => {
    if (!reveal.current) return;
    reveal.current = false;
    if (selectedAt >= 0 && listRef.current) keepInView(listRef.current, barRef.current, view.layout, selectedAt);
  });

  return (
    <div class="sound-browser">
      {/* The one preview player; it lives as long as the browser. */}
      <audio ref={player.audio} preload="auto" hidden />
      {files.length === 0 ? null : (
        <>
          {/* Pinned above the list while it scrolls, so the search is always at hand. */}
          <div class="browser-bar" ref={barRef}>
          <Filters index={index} filter={filter} onChange={setFilter} shown={matched?.count ?? files.length} searchRef={searchRef} onSearchKey={onSearchKey} />
          <div class="player-controls">
            <button type="button" class="switch" aria-pressed={audition} title={kAuditionHint} onClick={() => setAudition((a) => !a)}>
              {kAudition}
            </button>
            <ProjectControl setup={project.setup} onChange={project.change} />
            <label class="volume" title={kVolume}>
              <span class="volume-word">{kVolume}</span>
              <input
                type="range"
                min="0"
                max="1"
                step="0.01"
                aria-label={kVolume}
                value={player.volume ?? 0.8}
                disabled={player.volume === null}
                onInput={(e) => player.setVolume(Number(e.currentTarget.value), false)}
                onChange={(e) => player.setVolume(Number(e.currentTarget.value), true)}
              />
            </label>
          </div>
          </div>
          <SoundList
            index={index}
            view={view}
            listRef={listRef}
            selectedAt={selectedAt}
            openPack={openPack}
            playingId={player.playingId}
            failedId={player.failedId}
            unmatchedId={player.unmatched?.sampleId ?? null}
            project={project.setup}
            audio={player.audio}
            onSeek={player.seek}
            playable={player.playable}
            onPlay={player.toggle}
            onDrag={startDrag}
            onTogglePack={togglePack}
            onSelect={(sel) => {
              setSelection(sel);
              listRef.current?.focus({ preventScroll: true });
            }}
            onKeyDown={onKeyDown}
          />
        </>
      )}
    </div>
  );
}

function flatView(matched: Matches): ListView {
  return {
    count: matched.count,
    layout: uniformLayout(matched.count, kRowStride, kListPadEnd),
    flat: true,
    itemAt: (i) => ({ file: matched.at(i) }),
    positionOfFile: (file) => matched.positionOf(file),
  };
}

function groupedView(index: LibraryIndex, openPack: string | null): ListView {
  const items: Item[] = [];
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
  return { count: items.length, layout: variableLayout(heights), flat: false, itemAt: (i) => items[i]! };
}

// The longest stretch of preparing in one go, so a keystroke arriving meanwhile waits little.
const kSliceMs = 4;

/**
 * Prepares a library's search in short slices, one after another, each waiting for whatever input and
 * rendering is due, so it is done within a few tenths of a second of the list showing rather than over
 * the idle periods of seconds; answers how to call it off.
 */
function prepareInBackground(index: LibraryIndex): () => void {
  let cancel = () => {};
  const slice = () => {
    const until = performance.now() + kSliceMs;
    if (!rowsWarmedUp && index.files.length) warmUpRows(index.files[0]!);
    if (!index.search.prepare(() => performance.now() < until)) cancel = inBackground(slice);
  };
  cancel = inBackground(slice);
  return () => cancel();
}

let rowsWarmedUp = false;

/**
 * Lays out a row of the flat list out of sight and takes it away again in the same task, once per page:
 * the row's code is compiled and its fonts are looked up before the first keystroke, which would
 * otherwise pay for both on top of its own rows. Between tasks the document never holds it.
 */
function warmUpRows(file: LocalFile) {
  rowsWarmedUp = true;
  const host = document.createElement('div');
  host.className = 'vlist sound-list flat';
  host.setAttribute('aria-hidden', 'true');
  host.style.cssText = 'position: fixed; top: 0; left: 0; width: 100%; height: 0; visibility: hidden';
  document.body.append(host);
  const none = () => {};
  render(
    <SoundRow
      file={file}
      top={0}
      flat={true}
      playing={false}
      onPlay={none}
      onDrag={none}
      id=""
      selected={false}
      position={0}
      setSize={1}
      summary={undefined}
      onSelect={none}
      failed={false}
      match={null}
      unmatched={false}
      onSeek={none}
      canPlay={true}
      audio={{ current: null }}
    />,
    host,
  );
  void host.offsetHeight;
  render(null, host);
  host.remove();
}

interface TaskScheduler {
  postTask(work: () => void, options: { priority: 'background'; signal: AbortSignal }): Promise<void>;
}

/** Runs `work` when nothing more urgent waits; answers how to call it off. */
function inBackground(work: () => void): () => void {
  const scheduler = (globalThis as { scheduler?: Partial<TaskScheduler> }).scheduler;
  if (typeof scheduler?.postTask === 'function') {
    const stop = new AbortController();
    // Called off, the task's promise is refused; nothing waits for it.
    scheduler.postTask(work, { priority: 'background', signal: stop.signal }).catch(() => {});
    return () => stop.abort();
  }
  if (typeof requestIdleCallback === 'function') {
    const id = requestIdleCallback(() => work(), { timeout: 2000 });
    return () => cancelIdleCallback(id);
  }
  const id = setTimeout(work, 0);
  return () => clearTimeout(id);
}

/**
 * Scrolls the window just enough that row `i` of a list that scrolls with the page is in view, below
 * the pinned filter bar.
 */
function keepInView(list: HTMLElement, bar: HTMLElement | null, layout: ListLayout, i: number) {
  const top = list.getBoundingClientRect().top + layout.top(i);
  const bottom = top + (i + 1 < layout.count ? layout.top(i + 1) - layout.top(i) : kRowStride);
  const margin = 8;
  const covered = bar ? Math.max(0, bar.getBoundingClientRect().bottom) : 0;
  if (top < covered + margin) window.scrollBy(0, top - covered - margin);
  else if (bottom > window.innerHeight - margin) window.scrollBy(0, bottom - window.innerHeight + margin);
}

const rowId = (sampleId: string) => `sound-${sampleId}`;
const packId = (code: string) => `pack-${code}`;

interface ListProps {
  index: LibraryIndex;
  view: ListView;
  listRef: RefObject<HTMLDivElement | null>;
  selectedAt: number;
  openPack: string | null;
  playingId: string | null;
  failedId: string | null;
  unmatchedId: string | null;
  project: ProjectSetup;
  audio: RefObject<HTMLAudioElement | null>;
  onSeek: (file: LocalFile, fraction: number) => void;
  playable: (file: LocalFile) => boolean;
  onPlay: (file: LocalFile) => void;
  onDrag: (file: LocalFile) => void;
  onTogglePack: (code: string) => void;
  onSelect: (sel: Selection) => void;
  onKeyDown: (e: KeyboardEvent) => void;
}

/** The sounds as one listbox: pack headers and sound rows are its options, only those in view exist. */
function SoundList({ index, view, listRef, selectedAt, openPack, playingId, failedId, unmatchedId, project, audio, onSeek, playable, onPlay, onDrag, onTogglePack, onSelect, onKeyDown }: ListProps) {
  const { ref, first, last } = useVisibleRange(view.layout);
  const inView: LocalFile[] = [];
  for (let i = first; i < last; i++) {
    const item = view.itemAt(i);
    if ('file' in item) inView.push(index.files[item.file]!);
  }
  const summaries = useSoundSummaries(useBridge(), inView);

  const rows = [];
  let active: string | undefined;
  for (let i = first; i < last; i++) {
    const item = view.itemAt(i);
    const top = view.layout.top(i);
    const selected = i === selectedAt;
    if ('pack' in item) {
      const { pack } = item;
      const open = pack.code === openPack;
      const id = packId(pack.code);
      if (selected) active = id;
      rows.push(
        <div
          class={selected ? 'pack selected' : 'pack'}
          key={`pack:${pack.code}`}
          role="option"
          id={id}
          aria-selected={selected}
          aria-expanded={open}
          aria-posinset={i + 1}
          aria-setsize={view.count}
          aria-label={`${pack.code}, ${countText(pack.indices.length)} sounds`}
          style={{ top: `${top}px` }}
        >
          <button
            class="pack-header"
            type="button"
            tabIndex={-1}
            aria-expanded={open}
            title={pack.code}
            onMouseDown={(e) => {
              e.preventDefault();
              onSelect({ pack: pack.code });
            }}
            onClick={() => onTogglePack(pack.code)}
          >
            <span class="pack-code">
              {open ? '▾' : '▸'} {pack.code}
            </span>
            <span class="pack-meta muted">
              {countText(pack.indices.length)} sounds · {sizeText(pack.bytes)}
            </span>
          </button>
        </div>,
      );
    } else {
      const file = index.files[item.file]!;
      const id = rowId(file.sampleId);
      if (selected) active = id;
      rows.push(
        <SoundRow
          key={file.sampleId}
          file={file}
          top={top}
          flat={view.flat}
          playing={playingId === file.sampleId}
          onPlay={onPlay}
          onDrag={onDrag}
          id={id}
          selected={selected}
          position={i}
          setSize={view.count}
          summary={summaries.get(file.sha256)}
          onSelect={() => onSelect({ file: file.sampleId })}
          failed={failedId === file.sampleId}
          match={matchPlan(file, project)}
          unmatched={unmatchedId === file.sampleId}
          onSeek={onSeek}
          canPlay={playable(file)}
          audio={audio}
        />,
      );
    }
  }
  return (
    <div
      class={view.flat ? 'vlist sound-list flat' : 'vlist grouped'}
      role="listbox"
      aria-label={kSoundsLabel}
      tabIndex={0}
      aria-activedescendant={active}
      onKeyDown={onKeyDown}
      ref={(el) => {
        ref.current = el;
        listRef.current = el;
      }}
      style={{ height: `${view.layout.total}px` }}
    >
      {rows}
    </div>
  );
}
