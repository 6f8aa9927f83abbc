import type {
  Bridge,
  CommandName,
  EventName,
  Events,
  InstalledPlugin,
  HeldRemoval,
  LibrarySpace,
  LocalFile,
  MatchedSound,
  MoveResult,
  PackKeptResult,
  PackSpace,
  MenuEntry,
  PluginProgress,
  PollResult,
  Product,
  ProjectSetup,
  SignInStart,
  SoundSummary,
  SyncProgress,
  Room,
  SyncResult,
  VerifyProgress,
  VerifyResult,
} from './bridge';
import { fakeSummary, generateFiles, kDemoPacks, kDemoProducts, type PackSize } from './fake_library';
import { toneWav } from './fake_tone';
import { appliedText, bpmText, kDefaultProject, matchPlan } from './rules/project_match';

// A stand-in for the core, so the page runs in a plain browser (`npm run dev`), in the browser tests
// and in the benchmark. A scenario sets what it answers; tests drive it further through
// `window.__porvikFake` (emit events, hold answers and release them, read the calls made).

export type Answer = { value: unknown } | { error: unknown };

const kFakeStart: SignInStart = {
  userCode: 'KMTV-4QXR',
  verificationUriComplete: 'https://velmora.test/device?code=KMTV-4QXR',
  verificationUri: 'https://velmora.test/device',
  expiresIn: 600,
  interval: 5,
};

export interface FakeScenario {
  /** Delay of every answer, in milliseconds. */
  latencyMs?: number;
  version?: string;
  /** The signed-in account at start; null or absent is signed out. */
  email?: string | null;
  authError?: unknown;
  /** The account the core remembers while the service cannot be reached. */
  knownEmail?: string | null;
  start?: SignInStart;
  startError?: unknown;
  /** Answers of `poll_sign_in` in order; the last one repeats. */
  polls?: Answer[];
  openUrlError?: unknown;
  folder?: string;
  files?: LocalFile[];
  /** Local files generated from pack sizes (the benchmark's large libraries). */
  generate?: PackSize[];
  /** What a sync downloads when no `syncResult` is given. */
  remoteFiles?: LocalFile[];
  /** Progress events a sync sends before it answers. */
  syncSteps?: SyncProgress[];
  syncStepMs?: number;
  syncResult?: SyncResult;
  syncError?: unknown;
  /** Progress events a check sends before it answers (default: one per local file, then done). */
  verifySteps?: VerifyProgress[];
  verifyStepMs?: number;
  verifyResult?: VerifyResult;
  verifyError?: unknown;
  products?: Product[];
  libraryError?: unknown;
  installed?: InstalledPlugin[];
  installStepMs?: number;
  installErrors?: Record<string, unknown>;
  dragError?: unknown;
  /** The folder dialog's answer; null is a closed dialog. */
  pickFolder?: string | null;
  setFolderError?: unknown;
  /** Whether the program starts at login; the error of changing it. */
  startAtLogin?: boolean;
  startAtLoginError?: unknown;
  /** Whether the user is still to be asked about starting at login (not until they have chosen). */
  askStartAtLogin?: boolean;
  /** The preview volume the core remembers (0.8 when unset). */
  volume?: number;
  /** The project the core remembers (120 BPM, no key, matching off when unset). */
  project?: ProjectSetup;
  /** Why a sound cannot be matched, by sample id. */
  matchErrors?: Record<string, unknown>;
  /** Whether MIDI files can be heard (no synthesizer when unset), and why a MIDI file could not be, by sample. */
  midiPlayable?: boolean;
  midiErrors?: Record<string, unknown>;
  /** Why the new process could not be started; restart never answers otherwise. */
  restartError?: unknown;
  /** Free space of the sync folder's disk (120 GB when unset). */
  freeBytes?: number;
  /** The room and held removal of the last sync run at start; later runs set them from their answers. */
  room?: Room | null;
  held?: HeldRemoval | null;
  /** The library's packs; when unset, one per pack code of the local and remote files once a sync ran. */
  packs?: PackSpace[];
  setPackKeptError?: unknown;
  /** Progress events a move sends before it answers (default: one per local file). */
  moveSteps?: SyncProgress[];
  moveStepMs?: number;
  moveResult?: MoveResult;
  moveError?: unknown;
  /** Commands whose answers wait for `release`. */
  hold?: CommandName[];
  /** The text of `diagnostics`. */
  diagnostics?: string;
  copyError?: unknown;
  /** The tray menu's entries the shell offers the window (none: a tray has them). */
  windowMenu?: MenuEntry[];
}

export interface FakeCall {
  name: string;
  args: unknown;
  at: number;
}

interface Held {
  name: string;
  resolve: (v: unknown) => void;
  reject: (e: unknown) => void;
}

export class FakeCore {
  readonly calls: FakeCall[] = [];
  readonly opened: string[] = [];
  readonly revealed: string[] = [];
  readonly drags: { paths: string[]; iconPath: string }[] = [];
  readonly picks: { title: string; startFolder: string }[] = [];
  readonly copied: string[] = [];
  readonly menuActions: string[] = [];
  /** Every file the page asked to load, in order (the player's sources). */
  readonly loaded: string[] = [];
  /** What the page asked of the window, in order: 'hide' or 'show'. */
  readonly windowRequests: string[] = [];
  private readonly listeners = new Map<string, Set<(payload: unknown) => void>>();
  private readonly held: Held[] = [];
  private pollIndex = 0;
  private syncing = false;
  private verifyStopped = false;
  private moveStopped = false;
  private synced = false;
  // Pack codes turned off, and those whose removal waits for the next sync (one was running).
  private notKept = new Set<string>();
  private dropAtNextSync = new Set<string>();
  private installing = false;
  private toneUrls = new Map<string, string>();
  private filesNow: LocalFile[] = [];
  // Built with each file list, as the real core keeps its index, so no answer pays for it.
  private bySha = new Map<string, LocalFile>();
  email: string | null;
  folder: string;
  installed: InstalledPlugin[];
  room: Room | null;
  heldRemoval: HeldRemoval | null;

  constructor(public scenario: FakeScenario) {
    this.email = scenario.email ?? null;
    this.folder = scenario.folder ?? '/home/demo/Music/Velmora';
    this.files = scenario.files ?? (scenario.generate ? generateFiles(scenario.generate, this.folder) : []);
    this.installed = scenario.installed ?? [];
    this.room = scenario.room ?? null;
    this.heldRemoval = scenario.held ?? null;
    for (const p of scenario.packs ?? []) if (!p.keep) this.notKept.add(p.code);
  }

  get files(): LocalFile[] {
    return this.filesNow;
  }

  set files(files: LocalFile[]) {
    this.filesNow = files;
    this.bySha = new Map(files.map((f) => [f.sha256, f]));
  }

  emit<K extends EventName>(name: K, payload: Events[K]): void {
    for (const handler of [...(this.listeners.get(name) ?? [])]) handler(payload);
  }

  listenerCount(name: string): number {
    return this.listeners.get(name)?.size ?? 0;
  }

  heldCount(name: string): number {
    return this.held.filter((h) => h.name === name).length;
  }

  /** Answers the oldest held call of a command. */
  release(name: string, answer: Answer): boolean {
    const i = this.held.findIndex((h) => h.name === name);
    if (i < 0) return false;
    const [h] = this.held.splice(i, 1);
    if ('error' in answer) h!.reject(answer.error);
    else h!.resolve(answer.value);
    return true;
  }

  set(patch: Partial<FakeScenario>): void {
    Object.assign(this.scenario, patch);
    if (patch.files) this.files = patch.files;
    if (patch.installed) this.installed = patch.installed;
    if ('email' in patch) this.email = patch.email ?? null;
    if ('room' in patch) this.room = patch.room ?? null;
    if ('held' in patch) this.heldRemoval = patch.held ?? null;
    if (patch.packs) this.notKept = new Set(patch.packs.filter((p) => !p.keep).map((p) => p.code));
  }

  callsOf(name: string): FakeCall[] {
    return this.calls.filter((c) => c.name === name);
  }

  async invoke(name: CommandName, args: unknown): Promise<unknown> {
    this.calls.push({ name, args, at: Date.now() });
    if (this.scenario.hold?.includes(name)) {
      return new Promise((resolve, reject) => this.held.push({ name, resolve, reject }));
    }
    await this.wait(this.scenario.latencyMs ?? 0);
    return this.answer(name, args as Record<string, unknown>);
  }

  private wait(ms: number): Promise<void> {
    return ms > 0 ? new Promise((r) => setTimeout(r, ms)) : Promise.resolve();
  }

  private async answer(name: CommandName, args: Record<string, unknown>): Promise<unknown> {
    const s = this.scenario;
    switch (name) {
      case 'app_version':
        return s.version ?? '0.2.0';
      case 'auth_status':
        if (s.authError !== undefined) throw s.authError;
        return this.email;
      case 'known_account':
        return s.knownEmail ?? null;
      case 'start_sign_in':
        if (s.startError !== undefined) throw s.startError;
        this.pollIndex = 0;
        return s.start ?? kFakeStart;
      case 'poll_sign_in':
        return this.poll();
      case 'cancel_sign_in':
        return null;
      case 'sign_out':
        this.email = null;
        return null;
      case 'library':
        if (s.libraryError !== undefined) throw s.libraryError;
        if (!this.email) throw 'Sign in first.';
        return { products: s.products ?? [] };
      case 'sync_settings':
        return { folder: this.folder };
      case 'set_sync_folder':
        if (s.setFolderError !== undefined) throw s.setFolderError;
        this.folder = String(args.folder ?? '');
        return null;
      case 'sync_now':
        return this.sync();
      case 'library_space':
        return this.space();
      case 'library_packs':
        return this.packs();
      case 'set_pack_kept':
        return this.setPackKept(String(args.pack ?? ''), args.keep === true);
      case 'move_library':
        return this.move(String(args.folder ?? ''));
      case 'cancel_move':
        this.moveStopped = true;
        return null;
      case 'verify_library':
        return this.verify();
      case 'cancel_verify':
        this.verifyStopped = true;
        return null;
      case 'local_files':
        return this.files;
      case 'sound_summaries': {
        const wanted = (args.files as { sha256: string; path: string }[]) ?? [];
        const out: Record<string, SoundSummary | null> = {};
        for (const w of wanted) {
          const found = this.bySha.get(w.sha256);
          const file = found && found.localPath === w.path ? found : undefined;
          out[w.sha256] = file ? fakeSummary(file) : null;
        }
        return out;
      }
      case 'player_volume':
        return s.volume ?? 0.8;
      case 'set_player_volume':
        s.volume = Number(args.volume);
        return null;
      case 'project_setup':
        return s.project ?? kDefaultProject;
      case 'set_project_setup':
        s.project = { bpm: Number(args.bpm), key: typeof args.key === 'string' ? args.key : null, match: args.match === true };
        return s.project;
      case 'matched_sound':
        return this.matched(String(args.sampleId ?? ''), Number(args.bpm), typeof args.key === 'string' ? args.key : null);
      case 'midi_playable':
        return s.midiPlayable === true;
      case 'midi_sound':
        return this.midi(String(args.sampleId ?? ''), args.match === true ? { bpm: Number(args.bpm), key: typeof args.key === 'string' ? args.key : null } : null);
      case 'installed_plugins':
        return this.installed;
      case 'install_plugin':
        return this.install(String(args.slug ?? ''));
      case 'check_for_updates':
        return null;
      case 'drag_icon':
        return '/home/demo/.cache/com.velmora.porvik/drag-icon.png';
      case 'restart':
        if (s.restartError !== undefined) throw s.restartError;
        return new Promise(() => {});
      case 'login_start':
        return s.startAtLogin ?? false;
      case 'ask_login_start':
        return s.askStartAtLogin === true;
      case 'set_login_start':
        if (s.startAtLoginError !== undefined) throw s.startAtLoginError;
        s.startAtLogin = args.enabled === true;
        s.askStartAtLogin = false;
        return null;
      case 'diagnostics':
        return s.diagnostics ?? `Velmora Porvik ${s.version ?? '0.2.0'}\nPlatform: demo\n`;
      case 'log_folder':
        return '/home/demo/.local/share/com.velmora.porvik/logs';
    }
    throw `Command ${name} not found`;
  }

  /** A matched copy as the core names it; the fake plays it as the sound's own tone. */
  private midi(sampleId: string, project: { bpm: number; key: string | null } | null): MatchedSound {
    const error = this.scenario.midiErrors?.[sampleId];
    if (!this.scenario.midiPlayable) throw 'This MIDI file cannot be played: no General MIDI sounds are installed';
    if (error !== undefined) throw error;
    const heard = project ? this.matched(sampleId, project.bpm, project.key) : null;
    const file = this.files.find((f) => f.sampleId === sampleId);
    if (!file) throw `No sound ${sampleId} in your library.`;
    const name = (heard?.name ?? file.localPath.split('/').pop()!).replace(/\.[^.]*$/, '.wav');
    return { ...(heard ?? { bpm: null, shift: 0, applied: '' }), path: `${file.localPath}.heard/${name}`, name };
  }

  private matched(sampleId: string, bpm: number, key: string | null): MatchedSound {
    const error = this.scenario.matchErrors?.[sampleId];
    if (error !== undefined) throw error;
    const file = this.files.find((f) => f.sampleId === sampleId);
    if (!file) throw `No sound ${sampleId} in your library.`;
    const plan = matchPlan(file, { bpm, key, match: true });
    if (!plan) return { path: file.localPath, name: file.localPath.split('/').pop()!, bpm: null, shift: 0, applied: '' };
    const stem = file.name.replace(/\.[^.]*$/, '');
    const name = `${stem} (${[plan.bpm !== null ? `${bpmText(plan.bpm)} BPM` : '', key ?? ''].filter(Boolean).join(', ')}).wav`;
    return { path: `${file.localPath}.matched/${name}`, name, bpm: plan.bpm, shift: plan.shift, applied: appliedText(plan) };
  }

  private poll(): PollResult {
    const polls = this.scenario.polls ?? [{ value: { status: 'pending' } }, { value: { status: 'signedIn', email: 'demo@velmora.test' } }];
    const answer = polls[Math.min(this.pollIndex++, polls.length - 1)]!;
    if ('error' in answer) throw answer.error;
    const result = answer.value as PollResult;
    if (result.status === 'signedIn') this.email = result.email ?? '';
    return result;
  }

  private async sync(): Promise<SyncResult> {
    const s = this.scenario;
    if (!this.email) throw 'Sign in first.';
    if (this.syncing) throw 'A sync is already running.';
    this.syncing = true;
    try {
      // Packs turned off while the last run went are removed as this one starts.
      if (this.dropAtNextSync.size) {
        this.files = this.files.filter((f) => !this.dropAtNextSync.has(f.packCode));
        this.dropAtNextSync.clear();
      }
      const remote = s.remoteFiles ?? [];
      const wanted = remote.filter((f) => !this.notKept.has(f.packCode));
      const incoming = s.syncResult ? [] : wanted.filter((f) => !this.files.some((l) => l.sampleId === f.sampleId));
      const steps = s.syncSteps ?? progressSteps(incoming);
      for (const step of steps) {
        this.emit('sync-progress', step);
        await this.wait(s.syncStepMs ?? 0);
      }
      if (s.syncError !== undefined) throw s.syncError;
      this.synced = true;
      if (s.syncResult) {
        this.room = s.syncResult.room ?? null;
        this.heldRemoval = s.syncResult.held ?? null;
        return s.syncResult;
      }
      this.room = null;
      this.heldRemoval = null;
      this.files = [...this.files, ...incoming].sort(byPackThenPath);
      return {
        downloaded: incoming.length,
        upToDate: this.files.length - incoming.length,
        removed: 0,
        failed: [],
        kept: [],
        notKept: remote.length - wanted.length,
        room: null,
        held: null,
      };
    } finally {
      this.syncing = false;
    }
  }

  private async verify(): Promise<VerifyResult> {
    const s = this.scenario;
    if (!this.email) throw 'Sign in first.';
    if (this.syncing) throw 'A sync is already running.';
    this.syncing = true;
    this.verifyStopped = false;
    try {
      const bytesTotal = this.files.reduce((sum, f) => sum + f.bytes, 0);
      let bytesDone = 0;
      const steps =
        s.verifySteps ??
        [{ phase: 'checking', filesDone: 0, filesTotal: this.files.length, bytesDone: 0, bytesTotal }].concat(
          this.files.map((f, i) => ({ phase: 'checking', filesDone: i + 1, filesTotal: this.files.length, bytesDone: (bytesDone += f.bytes), bytesTotal })),
        );
      for (const step of steps) {
        if (this.verifyStopped) throw 'The check was stopped.';
        this.emit('verify-progress', step);
        await this.wait(s.verifyStepMs ?? 0);
      }
      if (this.verifyStopped) throw 'The check was stopped.';
      if (s.verifyError !== undefined) throw s.verifyError;
      return s.verifyResult ?? { checked: this.files.length, repaired: 0, failed: 0, kept: [] };
    } finally {
      this.syncing = false;
    }
  }

  private space(): LibrarySpace {
    return {
      usedBytes: this.files.reduce((sum, f) => sum + f.bytes, 0),
      files: this.files.length,
      freeBytes: this.scenario.freeBytes ?? 120_000_000_000,
      room: this.room,
      held: this.heldRemoval,
    };
  }

  /** The packs the scenario names, or those of the library as the last sync saw it; with what is here. */
  private packs(): PackSpace[] {
    const local = new Map<string, { files: number; bytes: number }>();
    for (const f of this.files) {
      const p = local.get(f.packCode) ?? { files: 0, bytes: 0 };
      local.set(f.packCode, { files: p.files + 1, bytes: p.bytes + f.bytes });
    }
    const here = (code: string) => local.get(code) ?? { files: 0, bytes: 0 };
    if (this.scenario.packs) {
      return this.scenario.packs.map((p) => ({ ...p, localFiles: here(p.code).files, localBytes: here(p.code).bytes, keep: !this.notKept.has(p.code) }));
    }
    if (!this.synced) return [];
    const listed = new Map<string, LocalFile>();
    for (const f of [...this.files, ...(this.scenario.remoteFiles ?? [])]) listed.set(f.sampleId, f);
    const whole = new Map<string, { files: number; bytes: number }>();
    for (const f of listed.values()) {
      const p = whole.get(f.packCode) ?? { files: 0, bytes: 0 };
      whole.set(f.packCode, { files: p.files + 1, bytes: p.bytes + f.bytes });
    }
    return [...whole.entries()]
      .sort(([a], [b]) => (a < b ? -1 : a > b ? 1 : 0))
      .map(([code, p]) => ({ code, ...p, localFiles: here(code).files, localBytes: here(code).bytes, keep: !this.notKept.has(code) }));
  }

  private setPackKept(code: string, keep: boolean): PackKeptResult {
    const s = this.scenario;
    if (s.setPackKeptError !== undefined) throw s.setPackKeptError;
    const known = s.packs ? s.packs.some((p) => p.code === code) : this.packs().some((p) => p.code === code);
    if (!known) throw `No pack named ${code} in your library.`;
    if (keep) {
      this.notKept.delete(code);
      this.dropAtNextSync.delete(code);
      return { removedFiles: 0, freedBytes: 0, pending: false };
    }
    this.notKept.add(code);
    if (this.syncing) {
      this.dropAtNextSync.add(code);
      return { removedFiles: 0, freedBytes: 0, pending: true };
    }
    const gone = this.files.filter((f) => f.packCode === code);
    this.files = this.files.filter((f) => f.packCode !== code);
    return { removedFiles: gone.length, freedBytes: gone.reduce((sum, f) => sum + f.bytes, 0), pending: false };
  }

  private async move(folder: string): Promise<MoveResult> {
    const s = this.scenario;
    if (s.setFolderError !== undefined) throw s.setFolderError;
    if (this.syncing) throw 'A sync is running. Move the library when it has finished.';
    this.syncing = true;
    this.moveStopped = false;
    const from = this.folder;
    // Once the move has begun the new folder is the sync folder, whether or not every file gets there.
    this.folder = folder;
    try {
      const steps = s.moveSteps ?? progressSteps(this.files);
      let moved = 0;
      for (const step of steps) {
        if (this.moveStopped) throw 'The move was stopped.';
        this.emit('move-progress', step);
        await this.wait(s.moveStepMs ?? 0);
        const movedYet = (f: LocalFile, i: number) => i < step.filesDone && f.localPath.startsWith(`${from}/`);
        this.files = this.files.map((f, i) => (movedYet(f, i) ? { ...f, localPath: folder + f.localPath.slice(from.length) } : f));
        moved = step.filesDone;
      }
      if (this.moveStopped) throw 'The move was stopped.';
      if (s.moveError !== undefined) throw s.moveError;
      return s.moveResult ?? { moved, bytes: steps.at(-1)?.bytesDone ?? 0, failed: [] };
    } finally {
      this.syncing = false;
    }
  }

  private async install(slug: string): Promise<null> {
    if (this.installing) throw 'Another plugin is installing. Wait for it to finish.';
    const error = this.scenario.installErrors?.[slug];
    this.installing = true;
    try {
      const ms = this.scenario.installStepMs ?? 0;
      for (const fraction of [0, 0.2, 0.45, 0.7, 1]) {
        this.emit('plugin-progress', { slug, phase: 'downloading', fraction });
        await this.wait(ms);
      }
      if (error !== undefined) throw error;
      this.emit('plugin-progress', { slug, phase: 'installing', fraction: 1 });
      await this.wait(ms * 4);
      const product = (this.scenario.products ?? []).find((p) => p.slug === slug);
      const version = product?.releases?.[0]?.version ?? '1.0.0';
      this.installed = [...this.installed.filter((p) => p.slug !== slug), { slug, version }];
      this.emit('plugin-progress', { slug, phase: 'done', fraction: 1 } as PluginProgress);
      return null;
    } finally {
      this.installing = false;
    }
  }

  bridge(): Bridge {
    return {
      invoke: ((name: CommandName, args?: unknown) => this.invoke(name, args ?? {})) as Bridge['invoke'],
      listen: (name, handler) => {
        let set = this.listeners.get(name);
        if (!set) this.listeners.set(name, (set = new Set()));
        const h = handler as (payload: unknown) => void;
        set.add(h);
        return () => void set!.delete(h);
      },
      openUrl: async (url) => {
        this.calls.push({ name: 'openUrl', args: url, at: Date.now() });
        if (this.scenario.openUrlError !== undefined) throw this.scenario.openUrlError;
        this.opened.push(url);
      },
      revealPath: async (path) => {
        this.revealed.push(path);
      },
      pickFolder: async (pick) => {
        this.picks.push(pick);
        await this.wait(this.scenario.latencyMs ?? 0);
        return this.scenario.pickFolder === undefined ? null : this.scenario.pickFolder;
      },
      startDrag: async (paths, iconPath) => {
        if (this.scenario.dragError !== undefined) throw this.scenario.dragError;
        this.drags.push({ paths, iconPath });
      },
      fileUrl: (path) => {
        this.loaded.push(path);
        return this.toneUrl(path);
      },
      copyText: async (text) => {
        if (this.scenario.copyError !== undefined) throw this.scenario.copyError;
        this.copied.push(text);
      },
      windowMenu: async () => this.scenario.windowMenu ?? [],
      menuAction: (id) => {
        this.menuActions.push(id);
        // As the shell does: "Sync now" asks the page, a check tells it its outcome.
        if (id === 'sync') this.emit('sync-request', null);
        if (id === 'update') this.emit('update-checked', false);
      },
      hideWindow: () => void this.windowRequests.push('hide'),
      showWindow: () => void this.windowRequests.push('show'),
    };
  }

  /** Every fake sound plays as a short tone of its own pitch; a path under /missing/ cannot play. */
  private toneUrl(path: string): string {
    if (path.includes('/missing/')) return 'data:audio/wav;base64,AAAA';
    let url = this.toneUrls.get(path);
    if (!url) {
      let hash = 0;
      for (const ch of path) hash = (hash * 31 + ch.charCodeAt(0)) >>> 0;
      url = URL.createObjectURL(new Blob([toneWav(220 + (hash % 440), 1.2)], { type: 'audio/wav' }));
      this.toneUrls.set(path, url);
    }
    return url;
  }
}

function byPackThenPath(a: LocalFile, b: LocalFile): number {
  return a.packCode === b.packCode ? (a.path < b.path ? -1 : 1) : a.packCode < b.packCode ? -1 : 1;
}

function progressSteps(files: LocalFile[]): SyncProgress[] {
  const bytesTotal = files.reduce((sum, f) => sum + f.bytes, 0);
  const steps: SyncProgress[] = [{ filesDone: 0, filesTotal: files.length, bytesDone: 0, bytesTotal }];
  let bytesDone = 0;
  files.forEach((f, i) => {
    bytesDone += f.bytes;
    steps.push({ filesDone: i + 1, filesTotal: files.length, bytesDone, bytesTotal });
  });
  return steps;
}

/** A lively demo: signed out, a code that confirms on the second poll, a first sync that fetches four packs. */
export function demoScenario(): FakeScenario {
  return {
    latencyMs: 150,
    email: null,
    start: { ...kFakeStart, interval: 2 },
    remoteFiles: generateFiles(kDemoPacks),
    syncStepMs: 20,
    products: kDemoProducts,
    installed: [
      { slug: 'tapewarm', version: '1.9.3' },
      { slug: 'halo', version: '2.0.0' },
    ],
    installStepMs: 300,
  };
}

declare global {
  interface Window {
    __PORVIK_FAKE_SCENARIO__?: FakeScenario;
    __porvikFake?: FakeCore;
  }
}

/** Builds the fake core from the page's scenario (or the demo) and exposes it to tests. */
export function installFakeBridge(): Bridge {
  const core = new FakeCore(window.__PORVIK_FAKE_SCENARIO__ ?? demoScenario());
  window.__porvikFake = core;
  return core.bridge();
}
