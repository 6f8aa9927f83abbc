import { useState } from 'preact/hooks';

export const kSignedOutHeading = 'Your sounds, on this computer';
export const kSignedOutText = 'Sign in with your Velmora account to sync your library and drag sounds into your DAW.';
export const kSignIn = 'Sign in';

export function SignedOutPanel({ message, onSignIn }: { message?: string | undefined; onSignIn: () => Promise<void> }) {
  // One start at a time: a second click while the first is under way would open a second code.
  const [starting, setStarting] = useState(false);
  const click = async () => {
    setStarting(true);
    try {
      await onSignIn();
    } finally {
      setStarting(false);
    }
  };
  return (
    <section class="panel signed-out">
      <h1>{kSignedOutHeading}</h1>
      <p class="muted">{kSignedOutText}</p>
      {message ? <div class="notice" role="alert">{message}</div> : null}
      <button class="primary" type="button" disabled={starting} onClick={click}>
        {kSignIn}
      </button>
    </section>
  );
}
