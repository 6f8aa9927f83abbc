import { useCallback, useEffect, useRef, useState } from 'preact/hooks';
import type { HeldRemoval, InstalledPlugin, MoveResult, LibrarySpace, LocalFile, PackSpace, Product, SyncProgress } from '../bridge';
import { useBridge } from '../bridge_context';
import { kSiteName, kWordsOfThisBuild } from '../config';
import { errorText, isSignedOutText } from '../rules/error_text';
import { percentOf } from '../rules/percent';
import { countText } from '../rules/count_text';
import { sizeText } from '../rules/size_text';
import { syncSummary } from '../rules/sync_summary';
import { checkProgressLine } from '../rules/check_summary';
import { kCheckFiles, kStopCheck, useFileCheck } from './file_check';
import { SoundBrowser } from '../browser/sound_browser';
import { PluginList } from './plugin_list';
import { StartAtLoginQuestion, StartAtLoginSwitch, useStartAtLogin } from './start_at_login';
import { FolderChoice, kStopMove, moveProgressLine, moveSummary, useLibraryMove } from './library_move';
import { PackList } from './pack_list';
import { HeldQuestion, RoomBanner, SpaceLine } from './space_notices';
import { DiagnosticsLinks } from './diagnostics_links';

export const kSignOut = 'Sign out';
export const kChangeFolder = 'Change…';
export const kChooseFolderTitle = 'Choose where Velmora sounds go';
export const kSyncNow = 'Sync now';
export const kSyncing = 'Syncing…';
export const kYourLibrary = 'Your library';
export const kNothingSynced = `Nothing synced yet. Get the free starter pack on ${kSiteName}, then sync.`;
export const kSyncFailuresLabel = 'Sync failures';
export const kKeptFilesLabel = 'Your files kept under new names';
export const kOfflineLine = 'Offline';
/** How often an offline screen asks whether the service answers again. */
export const kOfflineRetryMs = 60_000;

/** The progress line: "2 of 5 files · 2.5 MB of 12 MB". */
export function progressLine(p: SyncProgress): string {
  return `${countText(p.filesDone)} of ${countText(p.filesTotal)} files · ${sizeText(p.bytesDone)} of ${sizeText(p.bytesTotal)}`;
}

/** The same removal asked about again (a later run held the same sounds). */
function sameHeld(a: HeldRemoval | null, b: HeldRemoval | null): boolean {
  return a !== null && b !== null && a.files === b.files && a.bytes === b.bytes;
}

interface SyncOptions {
  removeDeparted?: boolean;
  lead?: string | null;
}

interface Props {
  email: string;
  /** Why the service could not be asked at start (the sounds here are shown all the same). */
  offline?: string | undefined;
  onSignedOut: (message?: string) => void;
}

export function LibraryScreen({ email, offline: offlineAtStart, onSignedOut }: Props) {
  const bridge = useBridge();
  const [folder, setFolder] = useState('');
  const [files, setFiles] = useState<LocalFile[]>([]);
  const [progress, setProgress] = useState<SyncProgress | null>(null);
  // The sync bar's line: a summary, or a failure shown in the error style.
  const [summary, setSummary] = useState<{ text: string; error: boolean } | null>(null);
  const showSummary = useCallback((text: string | null) => setSummary(text === null ? null : { text, error: false }), []);
  const showError = useCallback((text: string) => setSummary({ text, error: true }), []);
  const loginStart = useStartAtLogin({ reportError: showError });
  // Files of the user's that the last sync or check moved aside: each line names the new file.
  const [kept, setKept] = useState<string[]>([]);
  // Syncs started from this screen that have not answered yet; the flag is "any of them".
  const [syncsRunning, setSyncsRunning] = useState(0);
  const [dragIcon, setDragIcon] = useState('');
  const [products, setProducts] = useState<Product[]>([]);
  const [installed, setInstalled] = useState<InstalledPlugin[]>([]);
  // What the library takes here and what the last sync run left open; null until the core says.
  const [space, setSpace] = useState<LibrarySpace | null>(null);
  const [packs, setPacks] = useState<PackSpace[]>([]);
  const [packsOpen, setPacksOpen] = useState(false);
  const [packsReveal, setPacksReveal] = useState(0);
  // A removal the user chose to keep for now; asked again after their next sync from here.
  const [heldKept, setHeldKept] = useState<HeldRemoval | null>(null);
  // A folder picked in "Change…", waiting for "move" or "download again".
  const [newFolder, setNewFolder] = useState<string | null>(null);
  // Answers that arrive after the screen closed (sign-out) must not touch the page any more.
  const open = useRef(true);
  // Why the service cannot be reached, while it cannot; a sync or an answer from the service ends it.
  const [offline, setOffline] = useState<string | null>(offlineAtStart ?? null);
  const offlineNow = useRef(offline !== null);
  const goOnline = useCallback(() => {
    offlineNow.current = false;
    setOffline(null);
  }, []);

  const signedOut = useCallback(
    (message?: string) => {
      if (!open.current) return;
      open.current = false;
      onSignedOut(message);
    },
    [onSignedOut],
  );

  const refreshInstalled = useCallback(async (): Promise<boolean> => {
    try {
      const list = await bridge.invoke('installed_plugins');
      if (open.current) setInstalled(Array.isArray(list) ? list : []);
      return true;
    } catch {
      return false;
    }
  }, [bridge]);

  /** Reads the space and the packs again; a core without them leaves both hidden. */
  const refreshSpace = useCallback(async () => {
    const [used, listed] = await Promise.allSettled([bridge.invoke('library_space'), bridge.invoke('library_packs')]);
    if (!open.current) return;
    if (used.status === 'fulfilled' && used.value && typeof used.value.usedBytes === 'number') setSpace(used.value);
    if (listed.status === 'fulfilled') setPacks(Array.isArray(listed.value) ? listed.value : []);
  }, [bridge]);

  /** Reloads the lists; false when the files or plug-ins could not be read. */
  const reload = useCallback(async (): Promise<boolean> => {
    try {
      const list = await bridge.invoke('local_files');
      if (open.current) setFiles(Array.isArray(list) ? list : []);
    } catch {
      return false;
    }
    if (!(await refreshInstalled())) return false;
    try {
      const catalogue = await bridge.invoke('library');
      const all = Array.isArray(catalogue?.products) ? catalogue!.products : [];
      if (open.current) setProducts(all.filter((p) => p?.kind === 'plugin'));
    } catch (e) {
      const text = errorText(e);
      if (isSignedOutText(text)) signedOut(text);
    }
    // Not waited for: the lists do not hang on the space figures, which a slow disk may hold up.
    void refreshSpace();
    return true;
  }, [bridge, refreshInstalled, refreshSpace, signedOut]);

  /**
   * A sync. `removeDeparted`: the user agreed to remove the sounds a shrunken library held back;
   * `lead`: what came just before (a move), shown while the sync runs and in front of its summary.
   */
  const sync = useCallback(async ({ removeDeparted = false, lead = null }: SyncOptions = {}) => {
    if (!open.current) return;
    setSyncsRunning((n) => n + 1);
    showSummary(lead);
    setKept([]);
    setHeldKept(null);
    try {
      const result = await bridge.invoke('sync_now', removeDeparted ? { removeDeparted: true } : undefined);
      if (!open.current) return;
      goOnline();
      showSummary(lead ? `${lead} · ${syncSummary(result)}` : syncSummary(result));
      setKept(Array.isArray(result.kept) ? result.kept : []);
      setSpace((s) => (s ? { ...s, room: result.room ?? null, held: result.held ?? null } : s));
      if (result.failed?.length) console.log(kSyncFailuresLabel, result.failed);
    } catch (e) {
      const text = errorText(e);
      if (isSignedOutText(text)) {
        signedOut(text);
        return;
      }
      if (!open.current) return;
      if (offlineNow.current) setOffline(text);
      else showError(lead ? `${lead} · ${text}` : text);
    } finally {
      if (open.current) {
        setSyncsRunning((n) => Math.max(0, n - 1));
        setProgress(null);
      }
    }
    if (open.current) await reload();
  }, [bridge, reload, signedOut, goOnline, showSummary, showError]);

  useEffect(() => {
    open.current = true;
    const unlisten = [
      bridge.listen('sync-progress', (p) => setProgress(p)),
      bridge.listen('sync-request', () => void sync()),
      bridge.listen('sync-finished', () => {
        // The background sync reached the service.
        goOnline();
        void reload();
      }),
    ];
    void (async () => {
      const [settings, icon] = await Promise.allSettled([bridge.invoke('sync_settings'), bridge.invoke('drag_icon')]);
      if (!open.current) return;
      if (settings.status === 'fulfilled' && typeof settings.value?.folder === 'string') setFolder(settings.value.folder);
      if (icon.status === 'fulfilled' && typeof icon.value === 'string') setDragIcon(icon.value);
      if ((await reload()) && open.current) await sync();
    })();
    return () => {
      open.current = false;
      unlisten.forEach((off) => off());
    };
  }, [bridge, reload, sync, goOnline]);

  // Offline, the service is asked again every minute; its first answer brings the screen back online.
  useEffect(() => {
    if (offline === null) return;
    const timer = setInterval(async () => {
      try {
        const answer = await bridge.invoke('auth_status');
        if (!open.current || !offlineNow.current) return;
        if (typeof answer !== 'string' || answer === '') return signedOut();
        void sync();
      } catch (e) {
        const text = errorText(e);
        if (isSignedOutText(text)) signedOut(text);
      }
    }, kOfflineRetryMs);
    return () => clearInterval(timer);
  }, [bridge, offline === null, signedOut, sync]);

  const signOut = async (e: Event) => {
    e.preventDefault();
    await bridge.invoke('sign_out').catch(() => {});
    signedOut();
  };

  const showFolder = (e: Event) => {
    e.preventDefault();
    void bridge.revealPath(folder).catch(() => {});
  };

  const changeFolder = async (e?: Event) => {
    e?.preventDefault();
    let chosen: string | null;
    try {
      chosen = await bridge.pickFolder({ title: kChooseFolderTitle, startFolder: folder });
    } catch {
      return;
    }
    if (chosen === null || !open.current) return;
    // With sounds here, moving them is offered before fetching the whole library anew.
    const filesHere = space?.files ?? files.length;
    if (filesHere > 0) setNewFolder(chosen);
    else await downloadAgain(chosen);
  };

  /** The new folder becomes the sync folder and the next sync downloads the library into it. */
  const downloadAgain = async (chosen: string) => {
    setNewFolder(null);
    try {
      await bridge.invoke('set_sync_folder', { folder: chosen });
    } catch (e) {
      // Why the folder was refused (the top of a drive, the home folder itself); the old one stays.
      if (open.current) showError(errorText(e));
      return;
    }
    if (!open.current) return;
    setFolder(chosen);
    void sync();
  };

  const readFolder = useCallback(async () => {
    try {
      const settings = await bridge.invoke('sync_settings');
      if (open.current && typeof settings?.folder === 'string') setFolder(settings.folder);
    } catch {
      // The folder shown stays; the next start reads it again.
    }
  }, [bridge]);

  // Once a move has begun the new folder is the sync folder, even when it was stopped: read it back.
  const afterMove = useCallback(
    async (result: MoveResult | null) => {
      await readFolder();
      if (!open.current) return;
      if (result) await sync({ lead: moveSummary(result) });
      else await reload();
    },
    [readFolder, reload, sync],
  );
  const move = useLibraryMove({ open, showSummary, showError, afterMove });
  const startMove = (chosen: string) => {
    setNewFolder(null);
    void move.start(chosen);
  };
  const stopMove = (e: Event) => {
    e.preventDefault();
    move.stop();
  };

  const keepFewerPacks = () => {
    setPacksOpen(true);
    setPacksReveal((n) => n + 1);
  };

  const check = useFileCheck({ open, showSummary, showError, showKept: setKept, onSignedOut: signedOut, reload });
  const startCheck = (e: Event) => {
    e.preventDefault();
    if (!busy) void check.start();
  };
  const stopCheck = (e: Event) => {
    e.preventDefault();
    check.stop();
  };

  const syncing = syncsRunning > 0;
  const busy = syncing || check.checking || move.moving;
  const checkShown = check.progress !== null && check.progress.filesTotal > 0 ? check.progress : null;
  const moveShown = move.progress !== null && move.progress.filesTotal > 0 ? move.progress : null;
  const shown = checkShown ?? moveShown ?? (progress !== null && progress.filesTotal > 0 ? progress : null);
  const showProgress = shown !== null;
  const status = checkShown
    ? checkProgressLine(checkShown)
    : moveShown
      ? moveProgressLine(moveShown)
      : shown
        ? progressLine(shown)
        : (summary?.text ?? '');
  const statusIsError = !shown && summary?.error === true;
  const held = space?.held && !sameHeld(space.held, heldKept) ? space.held : null;

  return (
    <section class="panel library">
      <p class="account muted small">
        Signed in as {email} ·{' '}
        <a href="#" onClick={signOut}>
          {kSignOut}
        </a>
      </p>
      {loginStart.asking ? <StartAtLoginQuestion choose={loginStart.choose} /> : null}
      <div class="folder-row">
        <span class="folder-path" title={folder}>
          {folder}
        </span>
        <span class="folder-actions">
          <a href="#" onClick={showFolder}>
            {kWordsOfThisBuild.showFolder}
          </a>
          <a href="#" onClick={changeFolder}>
            {kChangeFolder}
          </a>
        </span>
      </div>
      {newFolder !== null ? (
        <FolderChoice
          folder={newFolder}
          onMove={() => startMove(newFolder)}
          onDownloadAgain={() => void downloadAgain(newFolder)}
          onCancel={() => setNewFolder(null)}
        />
      ) : null}
      <div class="settings-line">
        <StartAtLoginSwitch on={loginStart.on} choose={loginStart.choose} />
        <DiagnosticsLinks reportError={showError} />
      </div>
      <div class="sync-bar">
        <button class="secondary" type="button" disabled={busy} onClick={() => void sync()}>
          {syncing ? kSyncing : kSyncNow}
        </button>
        {move.moving ? (
          <a href="#" class="check-files stop-move" onClick={stopMove}>
            {kStopMove}
          </a>
        ) : check.checking ? (
          <a href="#" class="check-files" onClick={stopCheck}>
            {kStopCheck}
          </a>
        ) : (
          <a href="#" class="check-files" aria-disabled={busy} onClick={startCheck}>
            {kCheckFiles}
          </a>
        )}
        {offline !== null && !showProgress ? (
          <span class="sync-status offline small" role="status" title={offline}>
            {kOfflineLine}
          </span>
        ) : (
          <span class={statusIsError ? 'sync-status error small' : 'sync-status muted small'} role={statusIsError ? 'alert' : 'status'} title={status}>
            {status}
          </span>
        )}
      </div>
      {showProgress ? (
        <div class="meter" role="progressbar" aria-valuenow={percentOf(shown.bytesDone, shown.bytesTotal)}>
          <div class="meter-fill" style={{ width: `${percentOf(shown.bytesDone, shown.bytesTotal)}%` }} />
        </div>
      ) : null}
      {space ? <SpaceLine space={space} /> : null}
      {space?.room ? <RoomBanner room={space.room} onChooseFolder={() => void changeFolder()} onKeepFewer={keepFewerPacks} /> : null}
      {held ? <HeldQuestion held={held} busy={busy} onRemove={() => void sync({ removeDeparted: true })} onKeep={() => setHeldKept(held)} /> : null}
      {kept.length ? (
        <ul class="kept-files small" aria-label={kKeptFilesLabel}>
          {kept.map((line, i) => (
            <li key={i}>{line}</li>
          ))}
        </ul>
      ) : null}
      <h2 class="library-heading">{kYourLibrary}</h2>
      {files.length === 0 && products.length === 0 && !syncing ? <p class="muted empty-library">{kNothingSynced}</p> : null}
      <PluginList products={products} installed={installed} refreshInstalled={refreshInstalled} onSignedOut={signedOut} />
      <PackList
        packs={packs}
        open={packsOpen}
        onOpenChange={setPacksOpen}
        revealCount={packsReveal}
        onChanged={() => void reload()}
        onKeptAgain={() => {
          if (busy) return false;
          void sync();
          return true;
        }}
      />
      <SoundBrowser files={files} dragIcon={dragIcon} reportError={showError} />
    </section>
  );
}
