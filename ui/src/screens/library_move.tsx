import { useCallback, useEffect, useRef, useState } from 'preact/hooks';
import type { MoveResult, SyncProgress } from '../bridge';
import { useBridge } from '../bridge_context';
import { countText } from '../rules/count_text';
import { errorText } from '../rules/error_text';
import { spaceText } from '../rules/space_text';

export const kStopMove = 'Stop';
export const kMoveLibrary = 'Move';
export const kDownloadAgain = 'Download again';
export const kCancelChoice = 'Cancel';
export const kMoveFailuresLabel = 'Move failures';
export const kMoveExplained =
  'Moving takes the sounds you have with you. Downloading again fetches the whole library and leaves this copy where it is.';

/** The question once a new folder is picked: "Move your library to /media/sounds?". */
export function moveQuestion(folder: string): string {
  return `Move your library to ${folder}?`;
}

/** "Moving 2 of 5 files · 2.5 MB of 12 MB". */
export function moveProgressLine(p: SyncProgress): string {
  return `Moving ${countText(p.filesDone)} of ${countText(p.filesTotal)} files · ${spaceText(p.bytesDone)} of ${spaceText(p.bytesTotal)}`;
}

/** "Moved 120 files · 3.1 GB", with " · 2 failed" when some stayed behind. */
export function moveSummary(result: MoveResult): string {
  const failed = result.failed?.length ?? 0;
  const moved = `Moved ${countText(result.moved)} ${result.moved === 1 ? 'file' : 'files'} · ${spaceText(result.bytes)}`;
  return failed ? `${moved} · ${countText(failed)} failed` : moved;
}

interface Options {
  /** False once the screen has closed: late answers must not touch it. */
  open: { current: boolean };
  /** Puts a text (the result or an error) where the sync's summary goes. */
  showSummary: (text: string | null) => void;
  /** A failure, shown in the same place in the error style. */
  showError: (text: string) => void;
  /** After the move ended either way: the sync folder may have changed, the lists must be read again. */
  /** `result` is null when the move was stopped or refused. */
  afterMove: (result: MoveResult | null) => Promise<void>;
}

export interface LibraryMove {
  moving: boolean;
  progress: SyncProgress | null;
  start: (folder: string) => Promise<void>;
  stop: () => void;
}

/** Moving the library to another folder (move_library): follows its progress and can stop it. */
export function useLibraryMove({ open, showSummary, showError, afterMove }: Options): LibraryMove {
  const bridge = useBridge();
  const [moving, setMoving] = useState(false);
  const [progress, setProgress] = useState<SyncProgress | null>(null);

  useEffect(() => bridge.listen('move-progress', (p) => setProgress(p)), [bridge]);

  const start = useCallback(
    async (folder: string) => {
      if (!open.current) return;
      setMoving(true);
      showSummary(null);
      let moved: MoveResult | null = null;
      try {
        const result = await bridge.invoke('move_library', { folder });
        moved = { moved: result?.moved ?? 0, bytes: result?.bytes ?? 0, failed: Array.isArray(result?.failed) ? result.failed : [] };
        if (open.current) showSummary(moveSummary(moved));
        if (result.failed?.length) console.log(kMoveFailuresLabel, result.failed);
      } catch (e) {
        // Stopped, refused, or a sync was running: the core's text says which.
        if (open.current) showError(errorText(e));
      } finally {
        if (open.current) {
          setMoving(false);
          setProgress(null);
        }
      }
      if (open.current) await afterMove(moved);
    },
    [bridge, open, showSummary, showError, afterMove],
  );

  const stop = useCallback(() => {
    void bridge.invoke('cancel_move').catch(() => {});
  }, [bridge]);

  return { moving, progress, start, stop };
}

interface ChoiceProps {
  folder: string;
  onMove: () => void;
  onDownloadAgain: () => void;
  onCancel: () => void;
}

/** Offered once a new folder is picked and the library has files here: move them, or download anew. */
export function FolderChoice({ folder, onMove, onDownloadAgain, onCancel }: ChoiceProps) {
  // Moving is the default: Enter takes it.
  const move = useRef<HTMLButtonElement>(null);
  useEffect(() => move.current?.focus(), []);
  return (
    <div class="notice small folder-choice" role="alertdialog" aria-label={moveQuestion(folder)}>
      <p class="folder-choice-question">{moveQuestion(folder)}</p>
      <p class="muted small">{kMoveExplained}</p>
      <span class="notice-actions">
        <button class="primary" type="button" ref={move} onClick={onMove}>
          {kMoveLibrary}
        </button>
        <button class="secondary" type="button" onClick={onDownloadAgain}>
          {kDownloadAgain}
        </button>
        <a
          href="#"
          onClick={(e) => {
            e.preventDefault();
            onCancel();
          }}
        >
          {kCancelChoice}
        </a>
      </span>
    </div>
  );
}
