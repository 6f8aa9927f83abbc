import { useEffect, useState } from 'preact/hooks';
import { useBridge } from '../bridge_context';
import { errorText } from '../rules/error_text';

export const kStartAtLogin = 'Start at login';

interface Props {
  /** Where a failure to change the setting is shown (the sync bar). */
  reportError: (text: string) => void;
}

/** The "Start at login" switch: the system's own setting, read when the screen opens. */
export function StartAtLoginSwitch({ reportError }: Props) {
  const bridge = useBridge();
  const [on, setOn] = useState<boolean | null>(null);

  useEffect(() => {
    let open = true;
    bridge
      .invoke('login_start')
      .then((value) => open && setOn(value === true))
      .catch(() => open && setOn(false));
    return () => {
      open = false;
    };
  }, [bridge]);

  const toggle = async () => {
    const wanted = !on;
    try {
      await bridge.invoke('set_login_start', { enabled: wanted });
      setOn(wanted);
    } catch (e) {
      reportError(errorText(e));
    }
  };

  return (
    <label class="login-switch small">
      <input type="checkbox" role="switch" checked={on === true} disabled={on === null} onChange={() => void toggle()} />
      {kStartAtLogin}
    </label>
  );
}
