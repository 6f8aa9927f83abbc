import { useEffect, useRef } from 'preact/hooks';
import type { SignInStart } from '../bridge';
import { useBridge } from '../bridge_context';
import { kSiteName } from '../config';
import { errorText } from '../rules/error_text';
import { SignInPoller } from '../sign_in_poller';

export const kCodeHeading = 'Confirm in your browser';
export const kDenied = 'Sign-in was cancelled in the browser.';
export const kExpired = 'The code expired. Sign in again for a new one.';
export const kBrowserDidntOpen = "Browser didn't open? ";
export const kOpenAgain = 'Open it again';
export const kCancel = 'Cancel';
/** The service gave no web address to open (the core keeps only web addresses): the code is typed by hand. */
export const kNoAddress = 'Velmora sent no web address to open.';

interface Props {
  start: SignInStart;
  onSignedIn: (email: string) => void;
  onSignedOut: (message?: string) => void;
}

export function CodePanel({ start, onSignedIn, onSignedOut }: Props) {
  const bridge = useBridge();
  const poller = useRef<SignInPoller | null>(null);

  useEffect(() => {
    const p = new SignInPoller(
      start,
      () => bridge.invoke('poll_sign_in'),
      (outcome) => {
        if (outcome.kind === 'signedIn') onSignedIn(outcome.email);
        else if (outcome.kind === 'denied') onSignedOut(kDenied);
        else if (outcome.kind === 'expired') onSignedOut(kExpired);
        else onSignedOut(errorText(outcome.reason));
      },
    );
    poller.current = p;
    p.start();
    return () => p.stop();
  }, [bridge, start, onSignedIn, onSignedOut]);

  const cancel = () => {
    poller.current?.stop();
    void bridge.invoke('cancel_sign_in').catch(() => {});
    onSignedOut();
  };

  // The links carry no address of their own: only the shell opens one, and only a web address.
  const open = (address: string) => (e: Event) => {
    e.preventDefault();
    void bridge.openUrl(address).catch(() => {});
  };

  const byHand = start.verificationUri ?? '';
  return (
    <section class="panel code">
      <h1>{kCodeHeading}</h1>
      {start.verificationUriComplete ? (
        <p class="muted">
          We opened {kSiteName}. Check that it shows this code, then click <em>Sign in this computer</em>.
        </p>
      ) : (
        <p class="muted by-hand">
          {kNoAddress} Go to{' '}
          {byHand ? (
            <a href="#" onClick={open(byHand)}>
              {byHand}
            </a>
          ) : (
            kSiteName
          )}{' '}
          in your browser, enter this code, then click <em>Sign in this computer</em>.
        </p>
      )}
      <div class="user-code" aria-label="Sign-in code">
        {start.userCode}
      </div>
      {start.verificationUriComplete ? (
        <p class="muted small">
          {kBrowserDidntOpen}
          <a href="#" onClick={open(start.verificationUriComplete)}>
            {kOpenAgain}
          </a>
        </p>
      ) : null}
      <button class="secondary" type="button" onClick={cancel}>
        {kCancel}
      </button>
    </section>
  );
}
