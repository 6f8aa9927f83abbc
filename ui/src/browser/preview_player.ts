import { useEffect, useRef, useState } from 'preact/hooks';
import type { Bridge, LocalFile } from '../bridge';

/**
 * One player for the whole browser: starting a sound replaces the one playing, a LOOP repeats, and a
 * sound counts as playing only once playback has really started.
 */
export function usePreviewPlayer(bridge: Bridge) {
  const audio = useRef<HTMLAudioElement>(null);
  const [playingId, setPlayingId] = useState<string | null>(null);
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

  const toggle = (file: LocalFile) => {
    const el = audio.current;
    if (!el) return;
    const mine = ++attempt.current;
    if (playingId === file.sampleId) {
      el.pause();
      setPlayingId(null);
      return;
    }
    setPlayingId(null);
    el.src = bridge.fileUrl(file.localPath);
    el.loop = file.type === 'LOOP';
    el.play().then(
      () => {
        if (attempt.current === mine) setPlayingId(file.sampleId);
      },
      () => {
        if (attempt.current === mine) setPlayingId(null);
      },
    );
  };

  return { audio, playingId, toggle };
}
