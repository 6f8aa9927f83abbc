import { useEffect, useState } from 'preact/hooks';
import type { MenuEntry } from '../bridge';
import { useBridge } from '../bridge_context';

export const kMenuLabel = 'Menu';

/**
 * On a desktop without a system tray the window itself offers the tray menu's entries: a small button
 * in the header opens them, and each does what the tray's entry does. With a tray, nothing shows.
 */
export function WindowMenu() {
  const bridge = useBridge();
  const [entries, setEntries] = useState<MenuEntry[]>([]);
  const [open, setOpen] = useState(false);

  useEffect(() => {
    let live = true;
    // The shell decides a moment after start whether there is a tray: ask, and hear the decision.
    const off = bridge.listen('window-menu', (list) => setEntries(Array.isArray(list) ? list : []));
    bridge.windowMenu().then(
      (list) => {
        if (live && list.length) setEntries(list);
      },
      () => {},
    );
    return () => {
      live = false;
      off();
    };
  }, [bridge]);

  if (!entries.length) return null;
  return (
    <div class="window-menu">
      <button type="button" class="menu-button" aria-label={kMenuLabel} aria-haspopup="menu" aria-expanded={open} onClick={() => setOpen(!open)}>
        ☰
      </button>
      {open ? (
        <ul class="menu-list" role="menu">
          {entries.map((entry, i) =>
            entry.id === '' ? (
              <li key={i} role="separator" class="menu-separator" />
            ) : (
              <li key={i} role="none">
                <button
                  type="button"
                  role="menuitem"
                  onClick={() => {
                    setOpen(false);
                    bridge.menuAction(entry.id);
                  }}
                >
                  {entry.text}
                </button>
              </li>
            ),
          )}
        </ul>
      ) : null}
    </div>
  );
}
