import { useCallback, useEffect, useState } from 'preact/hooks';
import type { VerifyProgress } from '../bridge';
import { useBridge } from '../bridge_context';
import { errorText, isSignedOutText } from '../rules/error_text';
import { checkSummary } from '../rules/check_summary';

export const kCheckFiles = 'Check files';
export const kStopCheck = 'Stop';

interface Options {
  /** False once the screen has closed: late answers must not touch it. */
  open: { current: boolean };
  /** Puts a text (the result or an error) where the sync's summary goes. */
  showSummary: (text: string | null) => void;
  /** A failure, shown in the same place in the error style. */
  showError: (text: string) => void;
  /** Shows the lines of the user's files the repair moved aside (none: clears them). */
  showKept: (lines: string[]) => void;
  onSignedOut: (message: string) => void;
  reload: () => Promise<boolean>;
}

export interface FileCheck {
  checking: boolean;
  progress: VerifyProgress | null;
  start: () => Promise<void>;
  stop: () => void;
}

/** The library check ("Check files"): runs verify_library, follows its progress, and can stop it. */
export function useFileCheck({ open, showSummary, showError, showKept, onSignedOut, reload }: Options): FileCheck {
  const bridge = useBridge();
  const [checking, setChecking] = useState(false);
  const [progress, setProgress] = useState<VerifyProgress | null>(null);

  useEffect(() => bridge.listen('verify-progress', (p) => setProgress(p)), [bridge]);

  const start = useCallback(async () => {
    if (!open.current) return;
    setChecking(true);
    showSummary(null);
    showKept([]);
    try {
      const result = await bridge.invoke('verify_library');
      if (open.current) {
        showSummary(checkSummary(result));
        showKept(Array.isArray(result.kept) ? result.kept : []);
      }
    } catch (e) {
      const text = errorText(e);
      if (isSignedOutText(text)) {
        onSignedOut(text);
        return;
      }
      if (open.current) showError(text);
    } finally {
      if (open.current) {
        setChecking(false);
        setProgress(null);
      }
    }
    if (open.current) await reload();
  }, [bridge, open, showSummary, showError, showKept, onSignedOut, reload]);

  const stop = useCallback(() => {
    void bridge.invoke('cancel_verify').catch(() => {});
  }, [bridge]);

  return { checking, progress, start, stop };
}
