import { useState } from 'preact/hooks';
import { useBridge } from '../bridge_context';
import { errorText } from '../rules/error_text';

export const kCopyDiagnostics = 'Copy diagnostics';
export const kOpenLogFolder = 'Open log folder';
export const kDiagnosticsCopied = 'Diagnostics copied.';

/** What support asks for: the diagnostics on the clipboard, the log's folder in the file manager. */
export function DiagnosticsLinks({ reportError }: { reportError: (text: string) => void }) {
  const bridge = useBridge();
  const [copied, setCopied] = useState(false);

  const copy = async (e: Event) => {
    e.preventDefault();
    setCopied(false);
    try {
      await bridge.copyText(await bridge.invoke('diagnostics'));
      setCopied(true);
    } catch (err) {
      reportError(errorText(err));
    }
  };

  const openFolder = async (e: Event) => {
    e.preventDefault();
    try {
      await bridge.revealPath(await bridge.invoke('log_folder'));
    } catch (err) {
      reportError(errorText(err));
    }
  };

  return (
    <p class="diagnostics small muted">
      <a href="#" onClick={copy}>
        {kCopyDiagnostics}
      </a>
      {' · '}
      <a href="#" onClick={openFolder}>
        {kOpenLogFolder}
      </a>
      {copied ? <span class="diagnostics-copied" role="status">{` ${kDiagnosticsCopied}`}</span> : null}
    </p>
  );
}
