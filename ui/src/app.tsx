import { useCallback, useEffect, useRef, useState } from 'preact/hooks';
import type { Bridge, SignInStart } from './bridge';
import { BridgeContext } from './bridge_context';
import { errorText, isSignedOutText } from './rules/error_text';
import { CodePanel } from './screens/code_panel';
import { LibraryScreen } from './screens/library_screen';
import { SignedOutPanel } from './screens/signed_out_panel';
import { WindowMenu } from './screens/window_menu';
import { watchWindowKeys } from './window_keys';

export const kLoading = 'Loading…';
export const kLatestVersion = 'You have the latest version.';
export const kRestartToUpdate = 'Restart to update';
/** How long a passing notice ("You have the latest version.") stays before it is gone. */
export const kPassingNoticeMs = 5_000;

export type Screen =
  | { kind: 'loading' }
  | { kind: 'signed-out'; message?: string }
  | { kind: 'code'; start: SignInStart; id: number }
  | { kind: 'signed-in'; email: string; id: number; offline?: string };

export function App({ bridge }: { bridge: Bridge }) {
  const [screen, setScreen] = useState<Screen>({ kind: 'loading' });
  const [version, setVersion] = useState('');
  const [readyVersion, setReadyVersion] = useState<string | null>(null);
  // A notice that only confirms passes by itself; one that asks the user to act stays.
  const [notice, setNotice] = useState<{ text: string; passing: boolean; id: number } | null>(null);
  // Why the new version could not be started (the program runs on); shown under the banner.
  const [restartError, setRestartError] = useState<string | null>(null);
  // Each code and each sign-in gets its own panel, so a new one starts afresh.
  const nextId = useRef(1);

  const signedOut = useCallback((message?: string) => setScreen({ kind: 'signed-out', message }), []);
  const signedIn = useCallback(
    (email: string, offline?: string) => setScreen({ kind: 'signed-in', email, id: nextId.current++, offline }),
    [],
  );

  useEffect(() => {
    bridge.invoke('app_version').then(
      (v) => setVersion(typeof v === 'string' ? v : ''),
      () => {},
    );
    const unlisten = [
      bridge.listen('update-ready', (v) => setReadyVersion(String(v))),
      bridge.listen('update-checked', (updated) => {
        if (typeof updated === 'string') setNotice({ text: updated, passing: false, id: nextId.current++ });
        else if (!updated) setNotice({ text: kLatestVersion, passing: true, id: nextId.current++ });
      }),
    ];
    bridge.invoke('auth_status').then(
      (email) => (typeof email === 'string' && email !== '' ? signedIn(email) : signedOut()),
      async (e) => {
        const text = errorText(e);
        if (isSignedOutText(text)) return signedOut(text);
        // The service did not answer, but the session stands: the sounds on this computer are shown
        // under the account last seen, and the library screen keeps asking until the service answers.
        const known = await bridge.invoke('known_account').catch(() => null);
        if (typeof known === 'string' && known !== '') signedIn(known, text);
        else signedOut(text);
      },
    );
    return () => unlisten.forEach((off) => off());
  }, [bridge, signedIn, signedOut]);

  useEffect(() => watchWindowKeys(window, () => bridge.hideWindow()), [bridge]);

  useEffect(() => {
    if (!notice?.passing) return;
    const timer = setTimeout(() => setNotice(null), kPassingNoticeMs);
    return () => clearTimeout(timer);
  }, [notice]);

  // Confirmed in the browser, which has the focus by now: the window comes back by itself.
  const confirmed = useCallback(
    (email: string) => {
      bridge.showWindow();
      signedIn(email);
    },
    [bridge, signedIn],
  );

  const signIn = useCallback(async () => {
    let start: SignInStart;
    try {
      start = await bridge.invoke('start_sign_in');
    } catch (e) {
      signedOut(errorText(e));
      return;
    }
    setScreen({ kind: 'code', start, id: nextId.current++ });
    // Without a web address to open, the code panel says where to type the code instead.
    if (!start.verificationUriComplete) return;
    try {
      await bridge.openUrl(start.verificationUriComplete);
    } catch (e) {
      signedOut(errorText(e));
    }
  }, [bridge, signedOut]);

  return (
    <BridgeContext.Provider value={bridge}>
      <div class="frame">
        <header class="brand">
          Velmora <b>Porvik</b>
          <WindowMenu />
        </header>
        {readyVersion !== null ? (
          <div class="update-banner" role="status">
            <span>Version {readyVersion} is ready.</span>
            <button
              class="primary"
              type="button"
              onClick={() => void bridge.invoke('restart').catch((e: unknown) => setRestartError(errorText(e)))}
            >
              {kRestartToUpdate}
            </button>
          </div>
        ) : notice !== null ? (
          <div key={notice.id} class={notice.passing ? 'notice small passing' : 'notice small'} role="status">
            {notice.text}
          </div>
        ) : null}
        {readyVersion !== null && restartError !== null ? (
          <div class="notice small restart-error" role="alert">
            {restartError}
          </div>
        ) : null}
        <main class="screen">
          {screen.kind === 'loading' && <p class="muted">{kLoading}</p>}
          {screen.kind === 'signed-out' && <SignedOutPanel message={screen.message} onSignIn={signIn} />}
          {screen.kind === 'code' && (
            <CodePanel key={screen.id} start={screen.start} onSignedIn={confirmed} onSignedOut={signedOut} />
          )}
          {screen.kind === 'signed-in' && (
            <LibraryScreen key={screen.id} email={screen.email} offline={screen.offline} onSignedOut={signedOut} />
          )}
        </main>
        <footer class="footer muted small">Version {version}</footer>
      </div>
    </BridgeContext.Provider>
  );
}
