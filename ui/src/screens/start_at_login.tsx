import { useEffect, useState } from 'preact/hooks';
import { useBridge } from '../bridge_context';
import { errorText } from '../rules/error_text';

export const kStartAtLogin = 'Start at login';
export const kStartAtLoginQuestion = 'Start Velmora Porvik when you log in?';
export const kStartAtLoginYes = 'Yes';
export const kStartAtLoginNotNow = 'Not now';

interface Props {
  /** Where a failure to change the setting is shown (the sync bar). */
  reportError: (text: string) => void;
}

/**
 * "Start at login": the system's own setting, read when the screen opens, and the question asked once
 * of someone who never chose. Either answer counts as a choice, so the question does not come back.
 */
export function useStartAtLogin({ reportError }: Props) {
  const bridge = useBridge();
  const [on, setOn] = useState<boolean | null>(null);
  const [asking, setAsking] = useState(false);

  useEffect(() => {
    let open = true;
    bridge
      .invoke('login_start')
      .then((value) => open && setOn(value === true))
      .catch(() => open && setOn(false));
    bridge
      .invoke('login_start_question')
      .then((due) => open && setAsking(due === true))
      .catch(() => {});
    return () => {
      open = false;
    };
  }, [bridge]);

  const choose = async (wanted: boolean) => {
    try {
      await bridge.invoke('set_login_start', { enabled: wanted });
      setOn(wanted);
      setAsking(false);
    } catch (e) {
      reportError(errorText(e));
    }
  };

  return { on, asking, choose };
}

export function StartAtLoginSwitch({ on, choose }: Pick<ReturnType<typeof useStartAtLogin>, 'on' | 'choose'>) {
  return (
    <label class="login-switch small">
      <input type="checkbox" role="switch" checked={on === true} disabled={on === null} onChange={() => void choose(!on)} />
      {kStartAtLogin}
    </label>
  );
}

export function StartAtLoginQuestion({ choose }: Pick<ReturnType<typeof useStartAtLogin>, 'choose'>) {
  return (
    <div class="notice small login-question" role="status">
      <p>{kStartAtLoginQuestion}</p>
      <span class="notice-actions">
        <button class="primary" type="button" onClick={() => void choose(true)}>
          {kStartAtLoginYes}
        </button>
        <button class="secondary" type="button" onClick={() => void choose(false)}>
          {kStartAtLoginNotNow}
        </button>
      </span>
    </div>
  );
}
