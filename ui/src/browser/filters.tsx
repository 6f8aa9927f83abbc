import type { RefObject, TargetedEvent } from 'preact';
import { countText } from '../rules/count_text';
import { digitsOnly, kEmptyFilter, isFiltered, type Filter } from '../rules/matching';
import { kKinds } from '../rules/kinds';
import { camelotHint } from '../rules/tempo_key';
import type { LibraryIndex } from './library_index';

export const kSearchPlaceholder = 'Search sounds';
export const kAnyInstrument = 'Any instrument';
export const kAnyKey = 'Any key';
export const kBpmFrom = 'BPM from';
export const kBpmTo = 'to';
export const kClear = 'Clear';
export const kCompatibleKeys = 'Compatible keys';
export const kHalfDouble = '½× / 2×';
export const kHalfDoubleHint = 'Also match half and double the tempo';
export const kCompatibleKeysHint = 'Also match the relative key and the neighbours on the circle of fifths';

/** A key list entry: the key as the library writes it, with its Camelot code while compatible keys are on. */
export function keyLabel(key: string, withCamelot: boolean): string {
  const hint = withCamelot ? camelotHint(key) : '';
  return hint ? `${key} (${hint})` : key;
}

interface Props {
  index: LibraryIndex;
  filter: Filter;
  onChange: (f: Filter) => void;
  shown: number;
  searchRef?: RefObject<HTMLInputElement | null>;
  onSearchKey?: (e: KeyboardEvent) => void;
}

export function Filters({ index, filter, onChange, shown, searchRef, onSearchKey }: Props) {
  const set = (patch: Partial<Filter>) => onChange({ ...filter, ...patch });

  const toggleKind = (type: string) =>
    set({ kinds: filter.kinds.includes(type) ? filter.kinds.filter((k) => k !== type) : [...filter.kinds, type] });

  // Whatever is typed or pasted, only digits stay; the caret keeps its place among them.
  const bpmInput = (field: 'bpmFrom' | 'bpmTo') => (e: TargetedEvent<HTMLInputElement>) => {
    const el = e.currentTarget;
    const clean = digitsOnly(el.value);
    if (clean !== el.value) {
      const caret = digitsOnly(el.value.slice(0, el.selectionStart ?? el.value.length)).length;
      el.value = clean;
      el.setSelectionRange(caret, caret);
    }
    set({ [field]: clean });
  };

  return (
    <div class="filters">
      <input
        class="search"
        type="search"
        placeholder={kSearchPlaceholder}
        aria-label={kSearchPlaceholder}
        value={filter.search}
        ref={searchRef}
        onKeyDown={onSearchKey}
        onInput={(e) => set({ search: e.currentTarget.value })}
      />
      <div class="chips" role="group" aria-label="Kinds">
        {kKinds.map((k) => (
          <button key={k.type} type="button" class="chip" aria-pressed={filter.kinds.includes(k.type)} onClick={() => toggleKind(k.type)}>
            {k.label}
          </button>
        ))}
      </div>
      <div class="filter-row">
        <select aria-label="Instrument" value={filter.instrument} onChange={(e) => set({ instrument: e.currentTarget.value })}>
          <option value="">{kAnyInstrument}</option>
          {index.instruments.map((i) => (
            <option key={i} value={i}>
              {i}
            </option>
          ))}
        </select>
        <select aria-label="Key" value={filter.key} onChange={(e) => set({ key: e.currentTarget.value })}>
          <option value="">{kAnyKey}</option>
          {index.keys.map((k) => (
            <option key={k} value={k}>
              {keyLabel(k, filter.compatibleKeys === true)}
            </option>
          ))}
        </select>
        <input type="text" inputMode="numeric" placeholder={kBpmFrom} aria-label={kBpmFrom} value={filter.bpmFrom} onInput={bpmInput('bpmFrom')} />
        <input type="text" inputMode="numeric" placeholder={kBpmTo} aria-label="BPM to" value={filter.bpmTo} onInput={bpmInput('bpmTo')} />
      </div>
      <div class="filter-switches">
        <button
          type="button"
          class="switch"
          aria-pressed={filter.compatibleKeys === true}
          title={kCompatibleKeysHint}
          onClick={() => set({ compatibleKeys: !filter.compatibleKeys })}
        >
          {kCompatibleKeys}
        </button>
        <button
          type="button"
          class="switch"
          aria-pressed={filter.halfDouble === true}
          title={kHalfDoubleHint}
          onClick={() => set({ halfDouble: !filter.halfDouble })}
        >
          {kHalfDouble}
        </button>
      </div>
      {isFiltered(filter) ? (
        <p class="filter-count muted small">
          {countText(shown)} of {countText(index.files.length)} sounds ·{' '}
          <a
            href="#"
            onClick={(e) => {
              e.preventDefault();
              // The switches are the user's way of matching, not a filter to clear.
              onChange({ ...kEmptyFilter, halfDouble: filter.halfDouble, compatibleKeys: filter.compatibleKeys });
            }}
          >
            {kClear}
          </a>
        </p>
      ) : null}
    </div>
  );
}
