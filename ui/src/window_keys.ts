/**
 * The keys and gestures a pop-over answers as a window rather than as a web page: Escape puts it away,
 * and the browser's zoom (Ctrl with the wheel, Ctrl and plus, minus or 0) is not offered, since the
 * window's layout is made for its one size.
 */
const kZoomKeys = new Set(['+', '=', '-', '_', '0']);
const kZoomCodes = new Set(['NumpadAdd', 'NumpadSubtract', 'Numpad0']);

export function isZoomKey(e: Pick<KeyboardEvent, 'key' | 'code' | 'ctrlKey' | 'metaKey'>): boolean {
  return (e.ctrlKey || e.metaKey) && (kZoomKeys.has(e.key) || kZoomCodes.has(e.code));
}

/** Listens on `target` until the returned function is called. `hide` is asked for on Escape. */
export function watchWindowKeys(target: Window, hide: () => void): () => void {
  const wheel = (e: WheelEvent) => {
    if (e.ctrlKey) e.preventDefault();
  };
  const keydown = (e: KeyboardEvent) => {
    if (isZoomKey(e)) {
      e.preventDefault();
      return;
    }
    // A part of the page that used the key (a menu closing) has the last word; so has an input method.
    if (e.key === 'Escape' && !e.defaultPrevented && !e.isComposing) hide();
  };
  target.addEventListener('wheel', wheel, { passive: false });
  target.addEventListener('keydown', keydown);
  return () => {
    target.removeEventListener('wheel', wheel);
    target.removeEventListener('keydown', keydown);
  };
}
