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

let serial = 0;
function sound(sampleId: string, packCode: string, over: Partial<LocalFile>): LocalFile {
  const name = over.name ?? sampleId;
  const ext = over.type === 'MIDI' ? 'mid' : 'wav';
  return {
    sampleId, packCode, path: `${sampleId}.${ext}`, name, type: 'LOOP', instrument: 'Keys', bpm: 90, key: 'C minor', bars: 4,
    bytes: 1_000_000, sha256: (++serial).toString(16).padStart(64, '0'), localPath: `/home/ana/Music/Velmora/${packCode}/${name}.${ext}`, ...over,
  };
}

const files: LocalFile[] = [
  sound('a1', 'DUSK', { name: 'warm keys' }),
  sound('a2', 'DUSK', { name: 'night chords', type: 'MIDI' }),
  sound('a3', 'DUSK', { name: 'tape kick', type: 'SHOT', instrument: 'Drums', bpm: null, key: null }),
  sound('a4', 'DUSK', { name: 'dust loop', localPath: '/home/ana/Music/Velmora/DUSK/dust.broken.wav' }),
  sound('b1', 'NEON', { name: 'bass stem', type: 'STEM', instrument: 'Bass', bpm: 124, key: 'F major' }),
  sound('b2', 'NEON', { name: 'neon loop', bpm: 70, key: 'A minor' }),
  sound('b3', 'NEON', { name: 'e minor pad', bpm: 140, key: 'E minor' }),
  sound('b4', 'NEON', { name: 'g major riff', bpm: 141, key: 'G major' }),
];

async function open(scenario: Record<string, unknown> = {}): Promise<Page> {
  const page = await openPage(site, { email: 'ana@example.com', files, ...scenario });
  await page.locator('.pack-header').first().waitFor();
  return page;
}

const selected = (page: Page) => page.locator('[role="listbox"] [aria-selected="true"]');
const selectedName = (page: Page) => selected(page).evaluate((el) => el.querySelector('.sound-name')?.textContent ?? el.getAttribute('aria-label'));
const audio = (page: Page) => page.locator('audio').evaluate((a: HTMLAudioElement) => ({ paused: a.paused, loop: a.loop, volume: a.volume }));
const playingName = (page: Page) => page.locator('.sound-row.playing .sound-name').textContent();
async function press(page: Page, ...keys: string[]) {
  for (const k of keys) await page.keyboard.press(k);
}

describe('keyboard audition', () => {
  it('is a listbox whose options the arrow keys select and play', async () => {
    const page = await open();
    const list = page.getByRole('listbox', { name: 'Sounds' });
    expect(await list.getAttribute('tabindex')).toBe('0');
    expect(await list.getByRole('option').count()).toBe(2);
    expect(await page.getByRole('button', { name: 'Audition' }).getAttribute('aria-pressed')).toBe('true');

    // Nothing has the focus yet: ↓ goes to the list and selects its first entry, a pack header.
    await press(page, 'ArrowDown');
    expect(await list.evaluate((el) => el === document.activeElement)).toBe(true);
    expect(await selectedName(page)).toBe('DUSK, 4 sounds');
    expect(await list.getAttribute('aria-activedescendant')).toBe('pack-DUSK');
    expect(await page.locator('.sound-row').count()).toBe(0);

    // Enter opens the pack; ↓ selects its first sound and plays it at once.
    await press(page, 'Enter');
    expect(await page.locator('.sound-row').count()).toBe(4);
    expect(await page.locator('#pack-DUSK').getAttribute('aria-expanded')).toBe('true');
    await press(page, 'ArrowDown');
    expect(await selectedName(page)).toBe('warm keys');
    expect(await list.getAttribute('aria-activedescendant')).toBe('sound-a1');
    await page.locator('.sound-row.playing').waitFor();
    expect(await playingName(page)).toBe('warm keys');
    expect(await audio(page)).toMatchObject({ paused: false, loop: true });
    const option = page.getByRole('option', { name: /warm keys/ });
    expect(await option.getAttribute('aria-posinset')).toBe('2');
    expect(await option.getAttribute('aria-setsize')).toBe('6');

    // MIDI does not play: the loop keeps playing while the keys move on over it.
    await press(page, 'ArrowDown');
    expect(await selectedName(page)).toBe('night chords');
    expect(await page.locator('.sound-row.playing').count()).toBe(1);
    expect(await playingName(page)).toBe('warm keys');

    // The next sound replaces it: one sound at a time, a one-shot does not repeat.
    await press(page, 'ArrowDown');
    await page.getByRole('button', { name: 'Stop tape kick' }).waitFor();
    expect(await page.locator('.sound-row.playing').count()).toBe(1);
    expect(await audio(page)).toMatchObject({ loop: false });

    // Space stops and plays the selected sound.
    await press(page, 'ArrowUp', 'ArrowUp');
    expect(await selectedName(page)).toBe('warm keys');
    await page.getByRole('button', { name: 'Stop warm keys' }).waitFor();
    await press(page, ' ');
    await page.getByRole('button', { name: 'Play warm keys' }).waitFor();
    expect((await audio(page)).paused).toBe(true);
    await press(page, ' ');
    await page.getByRole('button', { name: 'Stop warm keys' }).waitFor();
    expect(await audio(page)).toMatchObject({ paused: false, loop: true });

    // Home and End jump; Enter on the header closes the pack again.
    await press(page, 'End');
    expect(await selectedName(page)).toBe('NEON, 4 sounds');
    await press(page, 'Home');
    expect(await selectedName(page)).toBe('DUSK, 4 sounds');
    await press(page, 'Enter');
    expect(await page.locator('.sound-row').count()).toBe(0);
    await press(page, 'ArrowUp');
    expect(await selectedName(page)).toBe('DUSK, 4 sounds');
  });

  it('sends typing to the search box, and ↓ from there back into the list', async () => {
    const page = await open();
    await press(page, 'ArrowDown', 'n', 'e', 'o', 'n');
    const search = page.getByPlaceholder('Search sounds');
    expect(await search.inputValue()).toBe('neon');
    expect(await search.evaluate((el) => el === document.activeElement)).toBe(true);
    // The sound named so comes first, then the pack's others.
    expect(await page.locator('.sound-name').allTextContents()).toEqual(['neon loop', 'bass stem', 'e minor pad', 'g major riff']);
    await press(page, 'ArrowDown');
    expect(await selectedName(page)).toBe('neon loop');
    await page.getByRole('button', { name: 'Stop neon loop' }).waitFor();
    expect(await page.locator('.sound-row.selected .sound-info').textContent()).toBe('Loop · Keys · 70 BPM · A minor · NEON');
    await press(page, 'ArrowDown');
    await page.getByRole('button', { name: 'Stop bass stem' }).waitFor();
  });

  it('with auditioning off, moving selects without playing and stops the preview', async () => {
    const page = await open();
    await page.getByRole('button', { name: /DUSK/ }).click();
    await page.getByRole('button', { name: 'Play warm keys' }).click();
    await page.getByRole('button', { name: 'Stop warm keys' }).waitFor();
    await page.getByRole('button', { name: 'Audition' }).click();
    expect(await page.getByRole('button', { name: 'Audition' }).getAttribute('aria-pressed')).toBe('false');
    // Clicking a row's play button selected it too, and left the keys with the list.
    await page.getByRole('button', { name: 'Stop warm keys' }).click();
    await page.getByRole('button', { name: 'Play warm keys' }).waitFor();
    expect(await page.getByRole('listbox').evaluate((el) => el === document.activeElement)).toBe(true);
    expect(await selectedName(page)).toBe('warm keys');
    await press(page, ' ');
    await page.getByRole('button', { name: 'Stop warm keys' }).waitFor();
    // The stop happens within the key press itself.
    await press(page, 'ArrowDown');
    expect(await selectedName(page)).toBe('night chords');
    expect(await page.locator('.sound-row.playing').count()).toBe(0);
    expect((await audio(page)).paused).toBe(true);
    await press(page, 'ArrowDown');
    expect(await selectedName(page)).toBe('tape kick');
    expect((await audio(page)).paused).toBe(true);
    await press(page, ' ');
    await page.getByRole('button', { name: 'Stop tape kick' }).waitFor();
  });

  it('keeps the selected row in view in a long list', async () => {
    const long = Array.from({ length: 300 }, (_, i) => sound(`l${String(i).padStart(3, '0')}`, 'LONG', { name: `long ${String(i).padStart(3, '0')}` }));
    const page = await open({ files: long });
    await press(page, 'ArrowDown', 'Enter', 'End');
    expect(await selectedName(page)).toBe('long 299');
    const inView = async (name: string) => {
      const box = await page.locator('.sound-row', { hasText: name }).boundingBox();
      const height = await page.evaluate(() => window.innerHeight);
      return box !== null && box.y >= 0 && box.y + box.height <= height;
    };
    expect(await inView('long 299')).toBe(true);
    expect(await page.locator('.sound-row').count()).toBeLessThan(40);
    await press(page, 'Home');
    const header = await page.locator('#pack-LONG').boundingBox();
    expect(header!.y).toBeGreaterThanOrEqual(0);
    for (let i = 0; i < 25; i++) await press(page, 'ArrowDown');
    expect(await selectedName(page)).toBe('long 024');
    expect(await inView('long 024')).toBe(true);
    await press(page, 'PageDown'); // not ours: the list's selection stays
    expect(await selectedName(page)).toBe('long 024');
  });
});

describe('waveforms', () => {
  it('draws a waveform or a piano roll in each row, asking once per screenful', async () => {
    const many = Array.from({ length: 120 }, (_, i) =>
      sound(`w${String(i).padStart(3, '0')}`, 'WAVES', { name: `wave ${String(i).padStart(3, '0')}`, type: i % 3 === 2 ? 'MIDI' : i % 3 ? 'SHOT' : 'LOOP' }),
    );
    const page = await open({ files: [...files, ...many] });
    await page.getByRole('button', { name: /DUSK/ }).click();
    await page.locator('.sound-row svg.wave').first().waitFor();
    expect(await page.locator('.sound-row', { hasText: 'warm keys' }).locator('svg.wave path').count()).toBe(1);
    expect(await page.locator('.sound-row', { hasText: 'night chords' }).locator('svg.roll path').count()).toBe(1);
    // A file the core could not read has no picture, and the row is otherwise the same.
    expect(await page.locator('.sound-row', { hasText: 'dust loop' }).locator('svg').count()).toBe(0);
    const calls = await fake(page, (core) => core.callsOf('sound_summaries').map((c) => (c.args as { files: unknown[] }).files.length));
    expect(calls).toEqual([4]);

    await page.getByRole('button', { name: /WAVES/ }).click();
    await page.locator('.sound-row', { hasText: 'wave 000' }).locator('svg').waitFor({ timeout: 5000 });
    // The header's click left the focus in the list: End jumps to the last sound, a screenful further.
    await press(page, 'End');
    await page.locator('.sound-row', { hasText: 'wave 119' }).locator('svg').waitFor({ timeout: 5000 });
    const asked = await fake(page, (core) =>
      core.callsOf('sound_summaries').map((c) => (c.args as { files: { sha256: string; path: string }[] }).files),
    );
    // Each screenful in one call (~20 rows with the margin), and no sound asked for twice.
    const all = asked.flat().map((f) => f.sha256);
    expect(new Set(all).size).toBe(all.length);
    expect(asked.length).toBe(3);
    for (const call of asked) expect(call.length).toBeLessThanOrEqual(40);
    expect(asked[1]![0]).toEqual({ sha256: many[0]!.sha256, path: many[0]!.localPath });
  });

  it('asks nothing for a screenful the next keystroke replaced before its pictures were asked', async () => {
    const many = Array.from({ length: 120 }, (_, i) => sound(`w${String(i).padStart(3, '0')}`, 'WAVES', { name: `wave ${String(i).padStart(3, '0')}` }));
    const page = await open({ files: many });
    // Two keystrokes, each rendered, with no task between them: "wave 00" shows 000–009 and 100,
    // "wave 11" shows 011 and 110–119.
    await page.evaluate(`(async () => {
      const input = document.querySelector('.search');
      for (const text of ['wave 00', 'wave 11']) {
        input.value = text;
        input.dispatchEvent(new Event('input', { bubbles: true }));
        await Promise.resolve();
        await Promise.resolve();
      }
    })()`);
    await page.locator('.sound-row', { hasText: 'wave 110' }).locator('svg').waitFor({ timeout: 5000 });
    const asked = await fake(page, (core) => core.callsOf('sound_summaries').flatMap((c) => (c.args as { files: { sha256: string }[] }).files.map((f) => f.sha256)));
    const shownFirst = new Set(many.filter((f) => f.name.includes('00')).map((f) => f.sha256));
    expect(asked.length).toBeGreaterThan(0);
    expect(asked.filter((sha) => shownFirst.has(sha))).toEqual([]);
  });
});

describe('volume and the tempo and key switches', () => {
  it('the volume starts where the core remembered it and is remembered when let go', async () => {
    const page = await open({ volume: 0.3 });
    const slider = page.getByRole('slider', { name: 'Volume' });
    await page.waitForFunction(() => (document.querySelector('input[type=range]') as HTMLInputElement | null)?.disabled === false);
    expect(Number(await slider.inputValue())).toBeCloseTo(0.3);
    expect((await audio(page)).volume).toBeCloseTo(0.3);
    await slider.focus();
    await press(page, 'ArrowRight', 'ArrowRight');
    await page.waitForFunction(() => (document.querySelector('audio') as HTMLAudioElement).volume > 0.31);
    expect((await audio(page)).volume).toBeCloseTo(0.32);
    const saved = await fake(page, (core) => core.callsOf('set_player_volume').map((c) => (c.args as { volume: number }).volume));
    expect(saved.at(-1)).toBeCloseTo(0.32);
    expect(await fake(page, (core) => core.scenario.volume)).toBeCloseTo(0.32);
  });

  it('both switches start off; on, they widen tempo and key matching', async () => {
    const page = await open();
    const keys = page.getByRole('button', { name: 'Compatible keys' });
    const tempo = page.getByRole('button', { name: '½× / 2×' });
    expect(await keys.getAttribute('aria-pressed')).toBe('false');
    expect(await tempo.getAttribute('aria-pressed')).toBe('false');
    expect(await page.locator('select[aria-label="Key"] option').allTextContents()).toEqual(['Any key', 'A minor', 'C minor', 'E minor', 'F major', 'G major']);

    await page.locator('select[aria-label="Key"]').selectOption('A minor');
    expect(await page.locator('.sound-name').allTextContents()).toEqual(['neon loop']);
    await keys.click();
    expect(await page.locator('select[aria-label="Key"] option').allTextContents()).toEqual(['Any key', 'A minor (8A)', 'C minor (5A)', 'E minor (9A)', 'F major (7B)', 'G major (9B)']);
    expect(await page.locator('.sound-name').allTextContents()).toEqual(['neon loop', 'e minor pad']);

    await page.locator('select[aria-label="Key"]').selectOption('');
    await page.getByPlaceholder('BPM from').fill('140');
    await page.getByPlaceholder('to').fill('140');
    expect(await page.locator('.sound-name').allTextContents()).toEqual(['e minor pad']);
    await tempo.click();
    expect(await page.locator('.sound-name').allTextContents()).toEqual(['neon loop', 'e minor pad']);
    // Clear empties the filter but keeps the switches as the user set them.
    await page.getByText('Clear').click();
    expect(await tempo.getAttribute('aria-pressed')).toBe('true');
    expect(await keys.getAttribute('aria-pressed')).toBe('true');
  });
});

describe('MIDI files', () => {
  const src = (page: Page) => fake(page, (core) => core.loaded.at(-1) ?? '');
  const midiCalls = (page: Page) => fake(page, (core) => core.callsOf('midi_sound').map((c) => c.args));

  it('are heard through the synthesizer of the core where it has one, matched while matching', async () => {
    const page = await open({ midiPlayable: true });
    await page.locator('#pack-DUSK .pack-header').click();
    await page.getByRole('button', { name: 'Play night chords' }).click();
    await page.getByRole('button', { name: 'Stop night chords' }).waitFor();
    expect(await src(page)).toMatch(/night chords\.wav$/);
    expect(await midiCalls(page)).toEqual([{ sampleId: 'a2' }]);

    // Matching: the synthesizer plays the notes at the project's tempo and key.
    const matching = await open({ midiPlayable: true, project: { bpm: 124, key: 'F minor', match: true } });
    await matching.locator('#pack-DUSK .pack-header').click();
    await matching.getByRole('button', { name: 'Play night chords' }).click();
    await matching.getByRole('button', { name: 'Stop night chords' }).waitFor();
    expect(await src(matching)).toMatch(/night chords \(124 BPM, F minor\)\.wav$/);
    expect(await midiCalls(matching)).toEqual([{ sampleId: 'a2', match: true, bpm: 124, key: 'F minor' }]);

    // A render that fails leaves the row saying it cannot play.
    await fake(matching, (core) => core.set({ midiErrors: { a2: 'This MIDI file cannot be played: the synthesizer could not play it' } }));
    await matching.getByRole('button', { name: 'Stop night chords' }).click();
    await matching.getByRole('button', { name: 'Play night chords' }).click();
    await matching.locator('.sound-row', { hasText: 'night chords' }).locator('.play-failed').waitFor();
    expect(await matching.locator('.sound-row.playing').count()).toBe(0);
  });
});

describe('matching to the project', () => {
  const src = (page: Page) => fake(page, (core) => core.loaded.at(-1) ?? '');
  const info = (page: Page, name: string) => page.locator('.sound-row', { hasText: name }).locator('.sound-info').textContent();

  it('is off until switched on; then rows say what applies, and previews and drags take the matched copy', async () => {
    const page = await open();
    const match = page.getByRole('button', { name: 'Match' });
    expect(await match.getAttribute('aria-pressed')).toBe('false');
    expect(await page.getByLabel('Project tempo').inputValue()).toBe('120');
    await page.locator('#pack-NEON .pack-header').click();
    expect(await info(page, 'neon loop')).toBe('Loop · Keys · 70 BPM · A minor');

    // The project's tempo and key, kept by the core as they are set.
    const tempo = page.getByLabel('Project tempo');
    await tempo.fill('300');
    expect(await tempo.getAttribute('aria-invalid')).toBe('true');
    await tempo.fill('124');
    await tempo.press('Enter');
    await page.getByLabel('Project key').selectOption('F minor');
    await match.click();
    expect(await fake(page, (core) => core.scenario.project)).toEqual({ bpm: 124, key: 'F minor', match: true });

    // Each row says what applies: A minor to F minor is four semitones down; the stem, at 124 BPM
    // already, only moves from F major to A♭ major, F minor's relative; a one-shot with neither stays.
    expect(await info(page, 'neon loop')).toBe('Loop · Keys · 124 BPM · -4');
    expect(await info(page, 'bass stem')).toBe('Stem · Bass · +3');
    await page.locator('#pack-DUSK .pack-header').click();
    expect(await info(page, 'tape kick')).toBe('One-shot · Drums');

    // ↓ plays the matched copy; a sound that cannot be matched plays as it is, and says so.
    await fake(page, (core) => core.set({ matchErrors: { a4: "Can't match this sound: the file cannot be read." } }));
    await page.locator('.sound-row', { hasText: 'warm keys' }).locator('.play').click();
    await page.locator('.sound-row.playing').waitFor();
    expect(await src(page)).toContain('.matched/');
    expect(await fake(page, (core) => core.callsOf('matched_sound').map((c) => c.args))).toEqual([{ sampleId: 'a1', bpm: 124, key: 'F minor' }]);
    await page.locator('.sound-row', { hasText: 'dust loop' }).locator('.play').click();
    await expect.poll(() => info(page, 'dust loop')).toBe("Can't match this sound");
    expect(await src(page)).not.toContain('.matched/');

    // A drag takes the copy, named after the sound with its new tempo and key.
    await page.locator('.sound-row', { hasText: 'warm keys' }).locator('.sound-name').dispatchEvent('mousedown', { button: 0 });
    await expect.poll(() => fake(page, (core) => core.drags.map((d) => d.paths[0]!.split('/').pop()))).toEqual(['warm keys (124 BPM, F minor).wav']);

    // Off again: rows, previews and drags are the sounds' own.
    await match.click();
    expect(await info(page, 'warm keys')).toBe('Loop · Keys · 90 BPM · C minor');
  });

  it('fits the player line at 400 px beside Audition and the volume', async () => {
    const page = await open();
    const boxes = await page.evaluate(() =>
      ['.player-controls .switch', '.project', '.volume'].map((s) => {
        const r = document.querySelector(s)!.getBoundingClientRect();
        return { middle: r.top + r.height / 2, right: r.right };
      }),
    );
    // One line: the three stand side by side, centred on the same height.
    const middles = boxes.map((b) => b.middle);
    expect(Math.max(...middles) - Math.min(...middles)).toBeLessThan(4);
    expect(Math.max(...boxes.map((b) => b.right))).toBeLessThanOrEqual(400);
  });
});
