// @vitest-environment happy-dom
import { render } from 'preact';
import { act } from 'preact/test-utils';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { BridgeContext } from '../../src/bridge_context';
import { FakeCore } from '../../src/fake_bridge';
import { generateFiles } from '../../src/fake_library';
import * as libraryIndex from '../../src/browser/library_index';
import { SoundBrowser } from '../../src/browser/sound_browser';

vi.mock('../../src/browser/library_index', { spy: true });

describe('sound browser', () => {
  afterEach(() => {
    render(null, document.body);
    vi.mocked(libraryIndex.buildLibraryIndex).mockClear();
  });

  it('derives packs, instruments and keys once per file list, not per keystroke', async () => {
    const bridge = new FakeCore({}).bridge();
    const files = generateFiles([{ code: 'A', count: 30 }, { code: 'B', count: 20 }]);
    const view = (list = files) => (
      <BridgeContext.Provider value={bridge}>
        <SoundBrowser files={list} dragIcon="/icon.png" reportError={() => {}} />
      </BridgeContext.Provider>
    );
    await act(() => render(view(), document.body));
    const search = document.querySelector<HTMLInputElement>('.search')!;
    for (const text of ['b', 'ba', 'bas', 'bass']) {
      await act(() => {
        search.value = text;
        search.dispatchEvent(new Event('input', { bubbles: true }));
      });
    }
    await act(() => (document.querySelector('.chip') as HTMLButtonElement).click());
    expect(document.querySelector('.filter-count')!.textContent).toMatch(/ of 50 sounds · Clear$/);
    expect(libraryIndex.buildLibraryIndex).toHaveBeenCalledTimes(1);

    await act(() => render(view([...files]), document.body));
    expect(libraryIndex.buildLibraryIndex).toHaveBeenCalledTimes(2);
  });
});
