import type { Page } from 'playwright-core';
import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest';
import type { LocalFile } from '../../src/bridge';
import { fake, openPage, startSite, type Site } from './harness';

let site: Site;
beforeAll(async () => {
  site = await startSite(['linux']);
});
afterEach(async () => site.closePages());
afterAll(async () => site?.close());

function sound(sampleId: string, packCode: string, over: Partial<LocalFile>): LocalFile {
  const name = over.name ?? sampleId;
  return {
    sampleId, packCode, path: `${sampleId}.wav`, name, type: 'LOOP', instrument: 'Keys', bpm: 90, key: 'C minor', bars: 4,
    bytes: 1_000_000, sha256: '', localPath: `/home/ana/Music/Velmora/${packCode}/${name}.wav`, ...over,
  };
}

const files: LocalFile[] = [
  sound('a1', 'DUSK', { name: 'warm keys', bytes: 2_000_000 }),
  sound('a2', 'DUSK', { name: 'tape kick', type: 'SHOT', instrument: 'Drums', bpm: null, key: null, bytes: 500_000 }),
  sound('a3', 'DUSK', { name: 'night chords', type: 'MIDI', instrument: 'Keys', bpm: 0, key: 'a minor' }),
  sound('b1', 'NEON', { name: 'bass stem', type: 'STEM', instrument: 'Bass', bpm: 124, key: 'F major' }),
  sound('b2', 'NEON', { name: 'neon loop', type: 'LOOP', instrument: 'bass', bpm: 128, key: 'C minor' }),
];

const names = (page: Page) => page.locator('.sound-name').allTextContents();
const packHeaders = (page: Page) => page.locator('.pack-header').allTextContents();

async function open(): Promise<Page> {
  const page = await openPage(site, { email: 'ana@example.com', files });
  await page.locator('.pack-header').first().waitFor();
  return page;
}

describe('sound browser', () => {
  it('groups by pack, one open at a time', async () => {
    const page = await open();
    expect(await packHeaders(page)).toEqual(['▸ DUSK3 sounds · 3.5 MB', '▸ NEON2 sounds · 2.0 MB']);
    expect(await names(page)).toEqual([]);
    await page.getByRole('button', { name: /DUSK/ }).click();
    expect(await names(page)).toEqual(['warm keys', 'tape kick', 'night chords']);
    expect(await page.locator('.sound-info').allTextContents()).toEqual(['Loop · Keys · 90 BPM · C minor', 'One-shot · Drums', 'MIDI · Keys · a minor']);
    await page.getByRole('button', { name: /NEON/ }).click();
    expect(await names(page)).toEqual(['bass stem', 'neon loop']);
    expect(await packHeaders(page)).toEqual(['▸ DUSK3 sounds · 3.5 MB', '▾ NEON2 sounds · 2.0 MB']);
    await page.getByRole('button', { name: /NEON/ }).click();
    expect(await names(page)).toEqual([]);
  });

  it('filters into a flat list and clears back to the same open pack', async () => {
    const page = await open();
    await page.getByRole('button', { name: /NEON/ }).click();
    expect(await page.locator('select[aria-label="Instrument"] option').allTextContents()).toEqual(['Any instrument', 'Bass', 'Drums', 'Keys', 'bass']);
    expect(await page.locator('select[aria-label="Key"] option').allTextContents()).toEqual(['Any key', 'C minor', 'F major', 'a minor']);

    await page.getByPlaceholder('Search sounds').fill('minor dusk');
    expect(await names(page)).toEqual(['warm keys', 'night chords']);
    expect(await page.locator('.filter-count').textContent()).toBe('2 of 5 sounds · Clear');
    expect(await page.locator('.pack-header').count()).toBe(0);
    expect(await page.locator('.sound-info').first().textContent()).toBe('Loop · Keys · 90 BPM · C minor · DUSK');

    // Sounds whose name holds the word come first.
    await page.getByPlaceholder('Search sounds').fill('loop');
    expect(await names(page)).toEqual(['neon loop', 'warm keys']);
    await page.getByPlaceholder('Search sounds').fill('');
    expect(await page.locator('.filter-count').count()).toBe(0);

    await page.getByRole('button', { name: 'Loop', exact: true }).click();
    await page.getByRole('button', { name: 'Stem', exact: true }).click();
    expect(await page.getByRole('button', { name: 'Stem', exact: true }).getAttribute('aria-pressed')).toBe('true');
    expect(await names(page)).toEqual(['warm keys', 'bass stem', 'neon loop']);
    await page.locator('select[aria-label="Instrument"]').selectOption('Bass');
    expect(await names(page)).toEqual(['bass stem']);
    await page.locator('select[aria-label="Instrument"]').selectOption('');
    await page.locator('select[aria-label="Key"]').selectOption('C minor');
    expect(await names(page)).toEqual(['warm keys', 'neon loop']);
    await page.locator('select[aria-label="Key"]').selectOption('');
    await page.getByRole('button', { name: 'Loop', exact: true }).click();
    await page.getByRole('button', { name: 'Stem', exact: true }).click();
    expect(await packHeaders(page)).toEqual(['▸ DUSK3 sounds · 3.5 MB', '▾ NEON2 sounds · 2.0 MB']);

    await page.getByRole('button', { name: 'One-shot', exact: true }).click();
    expect(await names(page)).toEqual(['tape kick']);
    await page.getByText('Clear').click();
    expect(await packHeaders(page)).toEqual(['▸ DUSK3 sounds · 3.5 MB', '▾ NEON2 sounds · 2.0 MB']);
    expect(await names(page)).toEqual(['bass stem', 'neon loop']);
    expect(await page.getByRole('button', { name: 'One-shot', exact: true }).getAttribute('aria-pressed')).toBe('false');
  });

  it('keeps only digits in the tempo fields and filters by tempo', async () => {
    const page = await open();
    const from = page.getByPlaceholder('BPM from');
    await from.pressSequentially('1');
    await from.pressSequentially('x');
    await from.pressSequentially('2');
    expect(await from.inputValue()).toBe('12');
    await from.fill('');
    await from.pressSequentially('0');
    // A tempo of 0 passes, a sound without tempo does not.
    expect(await names(page)).toEqual(['warm keys', 'night chords', 'bass stem', 'neon loop']);
    await from.fill('');
    await page.getByPlaceholder('to').pressSequentially('1a2b5');
    expect(await page.getByPlaceholder('to').inputValue()).toBe('125');
    expect(await names(page)).toEqual(['warm keys', 'night chords', 'bass stem']);
  });

  it('previews one sound at a time; a loop repeats, MIDI cannot play', async () => {
    const page = await open();
    await page.getByRole('button', { name: /DUSK/ }).click();
    expect(await page.getByRole('button', { name: 'Play night chords' }).isDisabled()).toBe(true);

    await page.getByRole('button', { name: 'Play warm keys' }).click();
    await page.getByRole('button', { name: 'Stop warm keys' }).waitFor();
    expect(await page.locator('.sound-row.playing .sound-name').textContent()).toBe('warm keys');
    expect(await page.locator('.sound-row.playing .play').textContent()).toBe('■');
    expect(await page.locator('audio').evaluate((a: HTMLAudioElement) => ({ paused: a.paused, loop: a.loop }))).toEqual({ paused: false, loop: true });

    await page.getByRole('button', { name: 'Play tape kick' }).click();
    await page.getByRole('button', { name: 'Stop tape kick' }).waitFor();
    expect(await page.locator('.sound-row.playing').count()).toBe(1);
    expect(await page.locator('audio').evaluate((a: HTMLAudioElement) => a.loop)).toBe(false);
    // A one-shot that ends is no longer playing.
    await page.getByRole('button', { name: 'Play tape kick' }).waitFor({ timeout: 5000 });
    expect(await page.locator('.sound-row.playing').count()).toBe(0);

    await page.getByRole('button', { name: 'Play warm keys' }).click();
    await page.getByRole('button', { name: 'Stop warm keys' }).click();
    await page.getByRole('button', { name: 'Play warm keys' }).waitFor();
    expect(await page.locator('audio').evaluate((a: HTMLAudioElement) => a.paused)).toBe(true);
  });

  it('a sound that cannot play is not marked, and says so in its row until another plays', async () => {
    const page = await openPage(site, {
      email: 'ana@example.com',
      files: [sound('m1', 'GONE', { name: 'missing', localPath: '/home/ana/missing/missing.wav' }), sound('m2', 'GONE', { name: 'here' })],
    });
    await page.getByRole('button', { name: /GONE/ }).click();
    await page.getByRole('button', { name: 'Play missing' }).click();
    const row = page.locator('.sound-row', { hasText: 'missing' });
    await expect.poll(() => row.locator('.sound-info').textContent()).toBe("Can't play this file");
    expect(await row.locator('.sound-info').getAttribute('role')).toBe('alert');
    expect(await page.locator('.sound-row.playing').count()).toBe(0);
    expect(await page.locator('.notice').count()).toBe(0);
    await page.getByRole('button', { name: 'Play here' }).click();
    await page.getByRole('button', { name: 'Stop here' }).waitFor();
    expect(await row.locator('.sound-info').textContent()).toBe('Loop · Keys · 90 BPM · C minor');
  });

  it('moves a playhead over the playing row\'s waveform; a click in the waveform plays from there', async () => {
    const page = await open();
    await page.getByRole('button', { name: /DUSK/ }).click();
    const row = page.locator('.sound-row', { hasText: 'warm keys' });
    expect(await row.locator('.playhead').count()).toBe(0);
    await page.getByRole('button', { name: 'Play warm keys' }).click();
    await page.getByRole('button', { name: 'Stop warm keys' }).waitFor();
    const at = () => row.locator('.playhead').evaluate((e) => parseFloat((e as HTMLElement).style.left));
    const first = await at();
    await expect.poll(at).not.toBe(first);

    // Three quarters along the picture of a sound not playing: it plays from three quarters in.
    const kick = page.locator('.sound-row', { hasText: 'tape kick' });
    const box = (await kick.locator('.sound-wave').boundingBox())!;
    await page.locator('audio').evaluate((a: HTMLAudioElement) => {
      const w = window as unknown as { startedAt: number | null };
      w.startedAt = null;
      a.addEventListener('playing', () => (w.startedAt = a.currentTime / a.duration), { once: true });
    });
    await page.mouse.click(box.x + box.width * 0.75, box.y + box.height / 2);
    await expect.poll(() => page.evaluate(() => (window as unknown as { startedAt: number | null }).startedAt)).toBeGreaterThan(0.7);
    // The click played; it did not start a drag.
    expect(await fake(page, (core) => core.drags)).toEqual([]);
  });

  it('drags a sound out on press, but not from its play button', async () => {
    const page = await open();
    await expect.poll(() => page.locator('.sync-status').textContent()).toBe('Up to date');
    await page.getByRole('button', { name: /DUSK/ }).click();
    const row = page.locator('.sound-row', { hasText: 'night chords' });
    expect(await row.getAttribute('title')).toBe('night chords\nMIDI · Keys · a minor · DUSK\nDrag into your DAW');
    await row.locator('.sound-name').dispatchEvent('mousedown', { button: 0 });
    await page.locator('.sound-row', { hasText: 'warm keys' }).locator('.play').dispatchEvent('mousedown', { button: 0 });
    await page.locator('.sound-row', { hasText: 'warm keys' }).dispatchEvent('mousedown', { button: 2 });
    expect(await fake(page, (core) => core.drags)).toEqual([
      { paths: ['/home/ana/Music/Velmora/DUSK/night chords.wav'], iconPath: '/home/demo/.cache/com.velmora.porvik/drag-icon.png' },
    ]);

    await fake(page, (core) => core.set({ dragError: 'The drag could not start.' }));
    await row.dispatchEvent('mousedown', { button: 0 });
    await expect.poll(() => page.locator('.sync-status').textContent()).toBe('The drag could not start.');
  });

  it('keeps the filter and the open pack when the list reloads', async () => {
    const page = await open();
    await page.getByRole('button', { name: /DUSK/ }).click();
    await page.getByPlaceholder('Search sounds').fill('keys');
    await fake(page, (core, more) => core.set({ files: more }), [...files, { ...files[0]!, sampleId: 'a9', name: 'more keys', path: 'z.wav' }]);
    await fake(page, (core) => core.emit('sync-finished', null));
    await expect.poll(() => names(page)).toEqual(['warm keys', 'more keys', 'night chords']);
    await page.getByText('Clear').click();
    expect(await packHeaders(page)).toEqual(['▾ DUSK4 sounds · 5.5 MB', '▸ NEON2 sounds · 2.0 MB']);
  });
});

describe('long texts at 400 px', () => {
  it('cuts a long pack code, keeps tempo and key before the instrument, and shows a key\'s Camelot code whole', async () => {
    const longPack = 'VELMORA-SIGNATURE-COLLECTION-VOLUME-SEVEN-EXPANDED';
    const long = sound('l1', longPack, { name: 'long one', instrument: 'Electric Piano and Vintage Keyboards', bpm: 120, key: 'F# minor' });
    const page = await openPage(site, { email: 'ana@example.com', files: [long, ...files] });
    await page.locator('.pack-header').first().waitFor();

    // One line, cut with an ellipsis; the count and size stay whole.
    const header = page.locator(`#pack-${longPack} .pack-header`);
    expect((await header.boundingBox())!.height).toBeLessThanOrEqual(40);
    const code = header.locator('.pack-code');
    expect(await code.evaluate((e) => getComputedStyle(e).textOverflow)).toBe('ellipsis');
    expect(await code.evaluate((e) => e.scrollWidth > e.clientWidth)).toBe(true);
    expect(await header.locator('.pack-meta').evaluate((e) => e.scrollWidth <= e.clientWidth)).toBe(true);
    expect(await header.getAttribute('title')).toBe(longPack);

    await header.click();
    const info = page.locator('.sound-row', { hasText: 'long one' }).locator('.sound-info');
    expect(await info.textContent()).toBe('Loop · Electric Piano and Vintage Keyboards · 120 BPM · F# minor');
    const fits = (part: string) =>
      info.evaluate((box, text) => {
        const span = [...box.querySelectorAll('span')].find((s) => s.textContent === text)!;
        const a = span.getBoundingClientRect();
        const b = box.getBoundingClientRect();
        return span.scrollWidth <= span.clientWidth && a.right <= b.right + 0.5;
      }, part);
    expect(await fits(' · 120 BPM')).toBe(true);
    expect(await fits(' · F# minor')).toBe(true);
    expect(await info.locator('.info-shrink').first().evaluate((e) => e.scrollWidth > e.clientWidth)).toBe(true);

    // The widest entry of the key list, with its Camelot code, fits the list as chosen.
    await page.getByRole('button', { name: 'Compatible keys' }).click();
    const key = page.locator('select[aria-label="Key"]');
    await key.selectOption('F# minor');
    expect(await key.evaluate((e: HTMLSelectElement) => e.selectedOptions[0]!.textContent)).toBe('F# minor (11A)');
    const textFits = await key.evaluate((e: HTMLSelectElement) => {
      const style = getComputedStyle(e);
      const ctx = document.createElement('canvas').getContext('2d')!;
      ctx.font = `${style.fontWeight} ${style.fontSize} ${style.fontFamily}`;
      const room = e.clientWidth - parseFloat(style.paddingLeft) - parseFloat(style.paddingRight);
      return ctx.measureText(e.selectedOptions[0]!.textContent!).width <= room;
    });
    expect(textFits).toBe(true);
  });
});
