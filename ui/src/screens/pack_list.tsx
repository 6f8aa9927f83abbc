import { useEffect, useRef, useState } from 'preact/hooks';
import type { PackKeptResult, PackSpace } from '../bridge';
import { useBridge } from '../bridge_context';
import { countText } from '../rules/count_text';
import { errorText } from '../rules/error_text';
import { spaceText } from '../rules/space_text';

export const kPacksHeader = 'Packs';
export const kKeepHere = 'Keep on this computer';
export const kTurnOff = 'Turn off';
export const kCancel = 'Cancel';
export const kAtNextSync = 'The change takes effect at the next sync.';

/** The closed list's line: "12 kept of 14". */
export function packsKept(packs: PackSpace[]): string {
  return `${countText(packs.filter((p) => p.keep).length)} kept of ${countText(packs.length)}`;
}

/** A pack's size in the library, with what of it is here when that is not all of it. */
export function packMeta(pack: PackSpace): string {
  const whole = `${countText(pack.files)} ${pack.files === 1 ? 'file' : 'files'} · ${spaceText(pack.bytes)}`;
  if (!pack.keep || pack.localFiles >= pack.files) return whole;
  return `${whole} · ${countText(pack.localFiles)} here`;
}

/** Asked once before a pack's files leave this computer, with the space that frees. */
export function turnOffQuestion(pack: PackSpace): string {
  if (pack.localFiles === 0) return `Stop keeping ${pack.code} on this computer? None of its files are here yet.`;
  const files = `${countText(pack.localFiles)} ${pack.localFiles === 1 ? 'file' : 'files'}`;
  return `Remove ${pack.code} from this computer? This deletes its ${files} here and frees ${spaceText(pack.localBytes)}.`;
}

/** What turning a pack off did. */
export function turnedOffNote(code: string, result: PackKeptResult): string {
  if (result.pending) return kAtNextSync;
  if (result.removedFiles === 0) return `${code} is no longer kept on this computer.`;
  const files = `${countText(result.removedFiles)} ${result.removedFiles === 1 ? 'file' : 'files'}`;
  return `${code} removed: ${files}, ${spaceText(result.freedBytes)} freed.`;
}

interface Props {
  packs: PackSpace[];
  open: boolean;
  onOpenChange: (open: boolean) => void;
  /** Grows each time the list must be brought into view (the room banner's "Keep fewer packs"). */
  revealCount: number;
  /** Reloads the files, the space and the packs after a change. */
  onChanged: () => void;
  /** Fetches a pack turned back on, when no sync is running; false when one is. */
  onKeptAgain: () => boolean;
}

/** The library's packs, each with a "Keep on this computer" switch; folded into one line until opened. */
export function PackList({ packs, open, onOpenChange, revealCount, onChanged, onKeptAgain }: Props) {
  const bridge = useBridge();
  const root = useRef<HTMLDivElement>(null);
  // The pack whose turning off waits for the user's answer.
  const [asking, setAsking] = useState<string | null>(null);
  const [note, setNote] = useState<string | null>(null);
  const [changing, setChanging] = useState<string | null>(null);

  useEffect(() => {
    if (revealCount > 0) root.current?.scrollIntoView({ block: 'start' });
  }, [revealCount]);

  if (packs.length === 0) return null;

  const setKept = async (pack: PackSpace, keep: boolean) => {
    setAsking(null);
    setNote(null);
    setChanging(pack.code);
    try {
      const result = await bridge.invoke('set_pack_kept', { pack: pack.code, keep });
      if (keep) {
        if (result.pending || !onKeptAgain()) setNote(kAtNextSync);
      } else {
        setNote(turnedOffNote(pack.code, result));
      }
    } catch (e) {
      setNote(errorText(e));
    } finally {
      setChanging(null);
    }
    onChanged();
  };

  const flip = (pack: PackSpace) => {
    if (pack.keep) {
      setNote(null);
      setAsking(pack.code);
    } else {
      void setKept(pack, true);
    }
  };

  return (
    <div class="packs" ref={root}>
      <button type="button" class="group-header packs-header" aria-expanded={open} onClick={() => onOpenChange(!open)}>
        <span>{kPacksHeader}</span>
        <span class="pack-meta muted">
          {packsKept(packs)} <span aria-hidden="true">{open ? '▾' : '▸'}</span>
        </span>
      </button>
      {open ? (
        <ul class="pack-keep-list">
          {packs.map((pack) => (
            <li class="pack-keep-row" key={pack.code} data-pack={pack.code}>
              <div class="pack-keep-text">
                <div class="pack-keep-code">{pack.code}</div>
                <div class="muted small">{packMeta(pack)}</div>
              </div>
              <label class="keep-switch small">
                <input
                  type="checkbox"
                  role="switch"
                  aria-label={`${kKeepHere}: ${pack.code}`}
                  checked={pack.keep}
                  disabled={changing !== null}
                  onChange={(e) => {
                    // The switch shows the kept choice until the core has taken the new one.
                    e.currentTarget.checked = pack.keep;
                    flip(pack);
                  }}
                />
                {kKeepHere}
              </label>
              {asking === pack.code ? (
                <div class="notice small pack-confirm" role="alertdialog" aria-label={turnOffQuestion(pack)}>
                  <p>{turnOffQuestion(pack)}</p>
                  <span class="notice-actions">
                    <button class="primary" type="button" onClick={() => void setKept(pack, false)}>
                      {kTurnOff}
                    </button>
                    <button class="secondary" type="button" onClick={() => setAsking(null)}>
                      {kCancel}
                    </button>
                  </span>
                </div>
              ) : null}
            </li>
          ))}
        </ul>
      ) : null}
      {open && note ? (
        <p class="pack-note muted small" role="status">
          {note}
        </p>
      ) : null}
    </div>
  );
}
