import { useEffect, useRef, useState } from 'preact/hooks';
import type { Bridge, LocalFile } from '../bridge';
import { matchPlan, type ProjectSetup } from '../rules/project_match';


/**
 * One player for the whole browser: starting a sound replaces the one playing, a LOOP repeats, and a
 * sound counts as playing only once playback has really started. Its volume is the core's remembered one.
 */
export function usePreviewPlayer(bridge: Bridge, project: ProjectSetup) {
  const audio = useRef<HTMLAudioElement>(null);
  const [playingId, setPlayingId] = useState<string | null>(null);
  // The sound whose last start failed (missing, or a format the page cannot decode), until another starts.
  const [failedId, setFailedId] = useState<string | null>(null);
  // The sound that plays as it is because its matched copy could not be made, and why.
  const [unmatched, setUnmatched] = useState<{ sampleId: string; why: string } | null>(null);
  // The project as of the latest render, for starts that come from events.
  const projectNow = useRef(project);
  projectNow.current = project;
  const [volume, setVolumeState] = useState<number | null>(null);
  // MIDI files are notes: they are heard only through the core's synthesizer, where one is installed.
  const [midiPlayable, setMidiPlayable] = useState(false);
  // Each start or stop gets a number; a late answer of an older start is dropped.
  const attempt = useRef(0);

  useEffect(() => {
    const el = audio.current;
    if (!el) return;
    const ended = () => {
      if (!el.loop) setPlayingId(null);
    };
    el.addEventListener('ended', ended);
    return () => {
      attempt.current++;
      el.removeEventListener('ended', ended);
      el.pause();
      el.removeAttribute('src');
      el.load();
    };
  }, []);

  useEffect(() => {
    let live = true;
    bridge.invoke('player_volume').then(
      (v) => live && setVolumeState(typeof v === 'number' && v >= 0 && v <= 1 ? v : 0.8),
      () => live && setVolumeState(0.8),
    );
    return () => {
      live = false;
    };
  }, [bridge]);

  useEffect(() => {
    let live = true;
    bridge.invoke('midi_playable').then(
      (yes) => live && setMidiPlayable(yes === true),
      () => {},
    );
    return () => {
      live = false;
    };
  }, [bridge]);

  /** Whether the player can play a sound at all. */
  const playable = (file: LocalFile) => file.type !== 'MIDI' || midiPlayable;

  useEffect(() => {
    if (audio.current && volume !== null) audio.current.volume = volume;
  }, [volume]);

  const stop = () => {
    const el = audio.current;
    if (!el) return;
    attempt.current++;
    el.pause();
    setPlayingId(null);
  };

  /**
   * Starts a sound, from `from` (a fraction of its length) when given, else from its start. While the
   * project's matching is on, the core's matched copy plays; one that cannot be made leaves the sound
   * playing as it is, with the reason kept for the row.
   */
  const play = (file: LocalFile, from?: number) => {
    const el = audio.current;
    if (!el) return;
    const mine = ++attempt.current;
    setPlayingId(null);
    setFailedId(null);
    setUnmatched(null);
    const setup = projectNow.current;
    if (file.type === 'MIDI') return playMidi(el, file, from, mine);
    if (!matchPlan(file, setup)) return start(el, file, file.localPath, from, mine);
    bridge.invoke('matched_sound', { sampleId: file.sampleId, bpm: setup.bpm, key: setup.key }).then(
      (copy) => {
        if (attempt.current === mine) start(el, file, copy.path, from, mine);
      },
      (e: unknown) => {
        if (attempt.current !== mine) return;
        setUnmatched({ sampleId: file.sampleId, why: typeof e === 'string' ? e : '' });
        start(el, file, file.localPath, from, mine);
      },
    );
  };

  /** A MIDI file plays as the core's synthesizer renders it: matched while matching, as it is otherwise. */
  const playMidi = (el: HTMLAudioElement, file: LocalFile, from: number | undefined, mine: number) => {
    const setup = projectNow.current;
    const matching = matchPlan(file, setup) !== null;
    const plain = () =>
      bridge.invoke('midi_sound', { sampleId: file.sampleId }).then(
        (heard) => attempt.current === mine && start(el, file, heard.path, from, mine),
        () => attempt.current === mine && setFailedId(file.sampleId),
      );
    if (!matching) return void plain();
    bridge.invoke('midi_sound', { sampleId: file.sampleId, match: true, bpm: setup.bpm, key: setup.key }).then(
      (heard) => attempt.current === mine && start(el, file, heard.path, from, mine),
      (e: unknown) => {
        if (attempt.current !== mine) return;
        setUnmatched({ sampleId: file.sampleId, why: typeof e === 'string' ? e : '' });
        void plain();
      },
    );
  };

  const start = (el: HTMLAudioElement, file: LocalFile, path: string, from: number | undefined, mine: number) => {
    el.src = bridge.fileUrl(path);
    el.loop = file.type === 'LOOP';
    if (from !== undefined) {
      // The length is known only once the file's header is read.
      const seek = () => {
        if (attempt.current === mine && el.duration > 0) el.currentTime = from * el.duration;
      };
      el.addEventListener('loadedmetadata', seek, { once: true });
    }
    el.play().then(
      () => {
        if (attempt.current === mine) setPlayingId(file.sampleId);
      },
      () => {
        if (attempt.current !== mine) return;
        setPlayingId(null);
        setFailedId(file.sampleId);
      },
    );
  };

  /** A click in a sound's picture: the playing sound jumps there, another one starts from there. */
  const seek = (file: LocalFile, fraction: number) => {
    const el = audio.current;
    const at = Math.min(1, Math.max(0, fraction));
    if (el && playingId === file.sampleId && el.duration > 0) el.currentTime = at * el.duration;
    else play(file, at);
  };

  const toggle = (file: LocalFile) => {
    if (playingId === file.sampleId) stop();
    else play(file);
  };

  /**
   * Sets the volume at once; `remember` (when the slider is let go) has the core keep it for the next
   * run. A failure to remember leaves the sound as set.
   */
  const setVolume = (v: number, remember: boolean) => {
    setVolumeState(v);
    if (remember) bridge.invoke('set_player_volume', { volume: v }).catch(() => {});
  };

  return { audio, playingId, failedId, unmatched, play, playable, seek, stop, toggle, volume, setVolume };
}
