import { useEffect, useState } from 'preact/hooks';
import type { Bridge } from '../bridge';
import { errorText } from '../rules/error_text';
import { bpmText, kDefaultProject, parseProjectBpm, type ProjectSetup } from '../rules/project_match';
import { kProjectKeys } from '../rules/tempo_key';

export const kProjectLabel = 'Project';
export const kMatch = 'Match';
export const kMatchHint = "Play and drag sounds at the project's tempo and key";
export const kProjectTempo = 'Project tempo';
export const kProjectTempoHint = 'Project tempo in BPM (40 to 250)';
export const kProjectKey = 'Project key';
export const kNoKey = 'No key';
export const kCantMatch = "Can't match this sound";

/** The project the core remembers; a change shows at once and is kept for the next run. */
export function useProjectSetup(bridge: Bridge, reportError: (text: string) => void) {
  const [setup, setSetup] = useState<ProjectSetup>(kDefaultProject);
  useEffect(() => {
    let live = true;
    bridge.invoke('project_setup').then(
      (s) => live && setSetup({ ...kDefaultProject, ...s }),
      () => {},
    );
    return () => {
      live = false;
    };
  }, [bridge]);

  const change = (patch: Partial<ProjectSetup>) => {
    const next = { ...setup, ...patch };
    setSetup(next);
    bridge.invoke('set_project_setup', next).catch((e: unknown) => reportError(errorText(e)));
  };
  return { setup, change };
}

interface Props {
  setup: ProjectSetup;
  onChange: (patch: Partial<ProjectSetup>) => void;
}

/**
 * "Match" and the project's tempo and key, on one line. A tempo is taken once it is a whole one (40 to
 * 250, one decimal), on Enter or on leaving the box; anything else goes back to the tempo in use.
 */
export function ProjectControl({ setup, onChange }: Props) {
  const [typed, setTyped] = useState<string | null>(null);
  const valid = typed === null || parseProjectBpm(typed) !== null;
  const commit = () => {
    if (typed === null) return;
    const bpm = parseProjectBpm(typed);
    setTyped(null);
    if (bpm !== null && bpm !== setup.bpm) onChange({ bpm });
  };
  return (
    <span class="project" role="group" aria-label={kProjectLabel}>
      <button type="button" class="switch" aria-pressed={setup.match} title={kMatchHint} onClick={() => onChange({ match: !setup.match })}>
        {kMatch}
      </button>
      <input
        class="project-bpm"
        type="text"
        inputMode="decimal"
        aria-label={kProjectTempo}
        aria-invalid={!valid}
        title={kProjectTempoHint}
        value={typed ?? bpmText(setup.bpm)}
        onInput={(e) => setTyped(e.currentTarget.value)}
        onBlur={commit}
        onKeyDown={(e) => {
          if (e.key === 'Enter') commit();
          else if (e.key === 'Escape' && typed !== null) {
            // Escape undoes the typing; only a second one puts the window away.
            e.preventDefault();
            setTyped(null);
          }
        }}
      />
      <select class="project-key" aria-label={kProjectKey} title={kProjectKey} value={setup.key ?? ''} onChange={(e) => onChange({ key: e.currentTarget.value || null })}>
        <option value="">{kNoKey}</option>
        {kProjectKeys.map((k) => (
          <option key={k} value={k}>
            {k}
          </option>
        ))}
      </select>
    </span>
  );
}
