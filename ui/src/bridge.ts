// The page's one door to the core. Nothing else on the page knows about the web channel: screens get
// a `Bridge` and call typed commands, subscribe to events and ask the shell for its few operations.
import type { ProjectSetup } from './rules/project_match';

export type { ProjectSetup };

export interface SignInStart {
  userCode: string;
  /** The page that confirms this code; empty when the service gave no web address for it. */
  verificationUriComplete: string;
  /** The page to type the code in by hand; empty when the service gave no web address for it. */
  verificationUri: string;
  expiresIn: number;
  interval: number;
}

export type PollStatus = 'pending' | 'slowDown' | 'signedIn' | 'denied' | 'expired';
export interface PollResult {
  status: PollStatus;
  email?: string;
}

export interface SyncProgress {
  filesDone: number;
  filesTotal: number;
  bytesDone: number;
  bytesTotal: number;
}

export interface SyncResult {
  downloaded: number;
  upToDate: number;
  removed: number;
  failed: string[];
  /** Files of the user's that were in a sound's way, moved aside: "{name}: your file was kept as {new name}". */
  kept: string[];
  /** Sounds of packs not kept on this computer, skipped (not failures). Absent from older cores. */
  notKept?: number;
  /** Set when files were left out for lack of space; each is also in `failed`. */
  room?: Room | null;
  /** Set when the service's list lost so many sounds that none were removed without asking. */
  held?: HeldRemoval | null;
}

/** Files left out for lack of space: their size, and the free space of the sync folder's disk then. */
export interface Room {
  neededBytes: number;
  freeBytes: number;
}

/** Sounds that left the library but stay on this computer until the user agrees to remove them. */
export interface HeldRemoval {
  files: number;
  bytes: number;
}

/** What the library takes on this computer, what is free there, and what the last sync run left open. */
export interface LibrarySpace {
  usedBytes: number;
  files: number;
  freeBytes: number;
  room: Room | null;
  held: HeldRemoval | null;
}

/** One pack of the library as the last sync saw it, what of it is here, and whether it is kept here. */
export interface PackSpace {
  code: string;
  files: number;
  bytes: number;
  localFiles: number;
  localBytes: number;
  keep: boolean;
}

export interface PackKeptResult {
  removedFiles: number;
  freedBytes: number;
  /** A sync was running: the change is made at the start of the next one. */
  pending: boolean;
}

export interface MoveResult {
  moved: number;
  bytes: number;
  failed: string[];
}

/** Progress of the library check: each phase counts its own files and bytes. */
export interface VerifyProgress extends SyncProgress {
  phase: 'checking' | 'repairing' | string;
}

export interface VerifyResult {
  checked: number;
  repaired: number;
  failed: number;
  /** Files changed since they were synced, moved aside before their repair (lines as in SyncResult). */
  kept: string[];
}

/** A matched copy: where it is, the name it is dragged under, and what was applied to it. */
export interface MatchedSound {
  path: string;
  name: string;
  bpm: number | null;
  shift: number;
  applied: string;
}

export interface LocalFile {
  sampleId: string;
  packCode: string;
  path: string;
  name: string;
  type: string;
  instrument: string;
  bpm: number | null;
  key: string | null;
  bars: number | null;
  bytes: number;
  sha256: string;
  localPath: string;
}

export interface Release {
  platform: string;
  version: string;
}

export interface Product {
  kind: string;
  productId: string;
  slug: string;
  title: string;
  releases?: Release[];
}

export interface Catalogue {
  products?: Product[];
}

export interface InstalledPlugin {
  slug: string;
  version: string;
}

export interface PluginProgress {
  slug: string;
  phase: 'downloading' | 'installing' | 'done' | string;
  fraction: number;
}

/** A sound's picture: a waveform (peaks 0..100 per column) or a piano roll ([start, length, pitch], times in thousandths). */
export type SoundSummary = { wave: { seconds: number; peaks: number[] } } | { roll: { notes: [number, number, number][] } };

type NoArgs = Record<string, never>;

/** Every command the page invokes, with its arguments and its answer. */
export interface Commands {
  auth_status: { args: NoArgs; result: string | null };
  /** The account last seen signed in here, while the session is kept (for the library offline). */
  known_account: { args: NoArgs; result: string | null };
  start_sign_in: { args: NoArgs; result: SignInStart };
  poll_sign_in: { args: NoArgs; result: PollResult };
  cancel_sign_in: { args: NoArgs; result: null };
  sign_out: { args: NoArgs; result: null };
  library: { args: NoArgs; result: Catalogue | null };
  sync_settings: { args: NoArgs; result: { folder: string } };
  set_sync_folder: { args: { folder: string }; result: null };
  /** `removeDeparted`: remove the sounds a shrunken library listed as held (the user agreed). */
  sync_now: { args: { removeDeparted?: boolean }; result: SyncResult };
  library_space: { args: NoArgs; result: LibrarySpace };
  library_packs: { args: NoArgs; result: PackSpace[] };
  set_pack_kept: { args: { pack: string; keep: boolean }; result: PackKeptResult };
  /** Moves the synced files into `folder`, which becomes the sync folder as soon as the move begins. */
  move_library: { args: { folder: string }; result: MoveResult };
  cancel_move: { args: NoArgs; result: null };
  verify_library: { args: NoArgs; result: VerifyResult };
  cancel_verify: { args: NoArgs; result: null };
  local_files: { args: NoArgs; result: LocalFile[] };
  /** The pictures of the rows in view, by content hash; null where a file has none. */
  sound_summaries: { args: { files: { sha256: string; path: string }[] }; result: Record<string, SoundSummary | null> };
  player_volume: { args: NoArgs; result: number };
  set_player_volume: { args: { volume: number }; result: null };
  /** The project's tempo and key and whether sounds are matched to them, kept beside the volume. */
  project_setup: { args: NoArgs; result: ProjectSetup };
  set_project_setup: { args: ProjectSetup; result: ProjectSetup };
  /** A copy of a sound at the project's tempo and key, rendered by the core (or found in its cache). */
  /** `drag`: the copy is for a drag, which does not make the player's render in progress give way. */
  matched_sound: { args: { sampleId: string; bpm: number; key: string | null; drag?: boolean }; result: MatchedSound };
  /** A MIDI file rendered to sound by the core's synthesizer, at the project's tempo and key when `match`. */
  midi_sound: { args: { sampleId: string; match?: boolean; bpm?: number; key?: string | null }; result: MatchedSound };
  /** Whether this computer can make MIDI files heard (a synthesizer and its General MIDI sounds are installed). */
  midi_playable: { args: NoArgs; result: boolean };
  installed_plugins: { args: NoArgs; result: InstalledPlugin[] };
  install_plugin: { args: { productId: string; slug: string; title: string }; result: null };
  check_for_updates: { args: NoArgs; result: string | null };
  app_version: { args: NoArgs; result: string };
  drag_icon: { args: NoArgs; result: string };
  restart: { args: NoArgs; result: never };
  login_start: { args: NoArgs; result: boolean };
  ask_login_start: { args: NoArgs; result: boolean };
  /** The text for support: version, platform, sync folder, free space, last sync, the log's last lines. */
  diagnostics: { args: NoArgs; result: string };
  /** Where the log's files are. */
  log_folder: { args: NoArgs; result: string };
  set_login_start: { args: { enabled: boolean }; result: null };
}

/** Every event the core sends, with its payload. */
export interface Events {
  'sync-progress': SyncProgress;
  'move-progress': SyncProgress;
  'verify-progress': VerifyProgress;
  'sync-request': null;
  'sync-finished': null;
  'plugin-progress': PluginProgress;
  /** true: installed; false: nothing newer (or the check failed); text: how to update this copy instead. */
  'update-checked': boolean | string;
  'update-ready': string;
  /** The shell found no system tray: the window offers the tray menu's entries itself. */
  'window-menu': MenuEntry[];
}

/** One entry of the tray menu; an empty id is a separator. */
export interface MenuEntry {
  id: string;
  text: string;
}

export type CommandName = keyof Commands;
export type EventName = keyof Events;
export type ArgsOf<K extends CommandName> = Commands[K]['args'];
export type ResultOf<K extends CommandName> = Commands[K]['result'];

export interface FolderPick {
  /** Dialog title. */
  title: string;
  /** Folder the dialog starts in. */
  startFolder: string;
}

export interface Bridge {
  /** Runs a command; rejects with the core's error text (a string) or, rarely, something else. */
  invoke<K extends CommandName>(
    name: K,
    ...args: ArgsOf<K> extends NoArgs ? [] : {} extends ArgsOf<K> ? [ArgsOf<K>?] : [ArgsOf<K>]
  ): Promise<ResultOf<K>>;
  /** Subscribes to an event; the returned function ends the subscription. */
  listen<K extends EventName>(name: K, handler: (payload: Events[K]) => void): () => void;
  /** Settles once the default browser has the address; rejects with the system's text. */
  openUrl(url: string): Promise<void>;
  revealPath(path: string): Promise<void>;
  /** The chosen folder, or null when the dialog was closed. */
  pickFolder(pick: FolderPick): Promise<string | null>;
  /** Settles once the drag has begun (its end is not observed); rejects with why it could not. */
  startDrag(paths: string[], iconPath: string): Promise<void>;
  /** An address under which the web view can load a local file (for the preview player). */
  fileUrl(path: string): string;
  /** Puts the text on the system's clipboard. */
  copyText(text: string): Promise<void>;
  /** The tray menu's entries when the window must offer them (no system tray), else none. */
  windowMenu(): Promise<MenuEntry[]>;
  /** Does what the tray menu's entry of that id does. */
  menuAction(id: string): void;
  /** Hides the pop-over (Escape); a window without a tray icon to bring it back stays. */
  hideWindow(): void;
  /** Brings the window back over the tray icon when it is hidden, and gives it the focus. */
  showWindow(): void;
}

/** The local-file protocol's address of an absolute path: each segment percent-encoded, '/' kept. */
export function localFileUrl(path: string): string {
  const slashed = path.replace(/\\/g, '/');
  const absolute = slashed.startsWith('/') ? slashed : `/${slashed}`;
  return `porvik-file://localhost${absolute.split('/').map(encodeURIComponent).join('/')}`;
}

// --- The Qt shell: a QObject named `porvik` on a QWebChannel -------------------------------------

interface QtPorvikObject {
  invoke(callId: number, name: string, argsJson: string): void;
  openUrl(callId: number, url: string): void;
  revealPath(path: string): void;
  pickFolder(callId: number): void;
  startDrag(callId: number, pathsJson: string, iconPath: string): void;
  copyText(callId: number, text: string): void;
  windowMenu(callId: number): void;
  menuAction(id: string): void;
  hideWindow(): void;
  showWindow(): void;
  answered: QtSignal<[number, boolean, string]>;
  eventSent: QtSignal<[string, string]>;
}

interface QtSignal<A extends unknown[]> {
  connect(handler: (...args: A) => void): void;
}

interface QtWindow {
  qt?: { webChannelTransport?: unknown };
  QWebChannel?: new (transport: unknown, ready: (channel: { objects: Record<string, unknown> }) => void) => unknown;
}

const kQWebChannelScript = 'porvik://app/qwebchannel.js';

export function hasQtTransport(): boolean {
  return Boolean((window as unknown as QtWindow).qt?.webChannelTransport);
}

function loadScript(src: string): Promise<void> {
  return new Promise((resolve, reject) => {
    const script = document.createElement('script');
    script.src = src;
    script.onload = () => resolve();
    script.onerror = () => reject(new Error(`could not load ${src}`));
    document.head.appendChild(script);
  });
}

/** Opens the web channel to the shell and wraps its object in the typed API. */
export async function connectQtBridge(): Promise<Bridge> {
  const w = window as unknown as QtWindow;
  if (!w.QWebChannel) await loadScript(kQWebChannelScript);
  const QWebChannel = w.QWebChannel;
  if (!QWebChannel) throw new Error('QWebChannel is missing');
  const porvik = await new Promise<QtPorvikObject>((resolve) => {
    new QWebChannel(w.qt!.webChannelTransport, (channel) => resolve(channel.objects.porvik as QtPorvikObject));
  });

  let nextCallId = 1;
  const calls = new Map<number, { resolve: (v: unknown) => void; reject: (e: unknown) => void }>();
  const listeners = new Map<string, Set<(payload: unknown) => void>>();

  porvik.answered.connect((callId, ok, resultJson) => {
    const call = calls.get(callId);
    if (!call) return;
    calls.delete(callId);
    let value: unknown;
    try {
      value = JSON.parse(resultJson);
    } catch (e) {
      call.reject(e);
      return;
    }
    if (ok) call.resolve(value);
    else call.reject(value);
  });

  porvik.eventSent.connect((name, payloadJson) => {
    const set = listeners.get(name);
    if (!set || set.size === 0) return;
    let payload: unknown = null;
    try {
      payload = JSON.parse(payloadJson);
    } catch {
      return;
    }
    for (const handler of [...set]) handler(payload);
  });

  function call(start: (callId: number) => void): Promise<unknown> {
    const callId = nextCallId++;
    return new Promise((resolve, reject) => {
      calls.set(callId, { resolve, reject });
      start(callId);
    });
  }

  return {
    invoke(name, ...args) {
      const json = JSON.stringify(args[0] ?? {});
      return call((id) => porvik.invoke(id, name, json)) as never;
    },
    listen(name, handler) {
      let set = listeners.get(name);
      if (!set) listeners.set(name, (set = new Set()));
      const h = handler as (payload: unknown) => void;
      set.add(h);
      return () => void set!.delete(h);
    },
    async openUrl(url) {
      await call((id) => porvik.openUrl(id, url));
    },
    async revealPath(path) {
      porvik.revealPath(path);
    },
    async pickFolder() {
      // The shell titles the dialog and starts it in the current sync folder itself.
      const chosen = await call((id) => porvik.pickFolder(id));
      return typeof chosen === 'string' ? chosen : null;
    },
    async startDrag(paths, iconPath) {
      await call((id) => porvik.startDrag(id, JSON.stringify(paths), iconPath));
    },
    fileUrl: localFileUrl,
    async copyText(text) {
      await call((id) => porvik.copyText(id, text));
    },
    async windowMenu() {
      const entries = await call((id) => porvik.windowMenu(id));
      return Array.isArray(entries) ? (entries as MenuEntry[]) : [];
    },
    menuAction(id) {
      porvik.menuAction(id);
    },
    hideWindow() {
      porvik.hideWindow();
    },
    showWindow() {
      porvik.showWindow();
    },
  };
}
