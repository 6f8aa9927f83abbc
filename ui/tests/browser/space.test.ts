import type { Page } from 'playwright-core';
import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest';
import type { LocalFile, PackSpace } from '../../src/bridge';
import { generateFiles, kDemoProducts } from '../../src/fake_library';
import { fake, openPage, startSite, type Site } from './harness';

let site: Site;
beforeAll(async () => {
  site = await startSite(['linux']);
});
afterEach(async () => site.closePages());
afterAll(async () => site?.close());

const status = (page: Page) => page.locator('.sync-status').textContent();
const spaceLine = (page: Page) => page.locator('.space-line').textContent();

/** Local files of the given packs, each file of one size, so the figures on screen are known. */
function filesOf(packs: { code: string; count: number; bytes: number }[], folder = '/home/ana/Music/Velmora'): LocalFile[] {
  return packs.flatMap((p) => generateFiles([{ code: p.code, count: p.count }], folder).map((f) => ({ ...f, bytes: p.bytes })));
}

const signedIn = { email: 'ana@example.com', folder: '/home/ana/Music/Velmora' };
// Three packs: DUSK and ZEST here in full, NEON turned off; 4.2 GB of files on this computer.
const files = filesOf([
  { code: 'DUSK', count: 3, bytes: 400_000_000 },
  { code: 'ZEST', count: 2, bytes: 1_500_000_000 },
]);
const packs: PackSpace[] = [
  { code: 'DUSK', files: 3, bytes: 1_200_000_000, localFiles: 0, localBytes: 0, keep: true },
  { code: 'NEON', files: 1500, bytes: 2_000_000_000, localFiles: 0, localBytes: 0, keep: false },
  { code: 'ZEST', files: 2, bytes: 3_000_000_000, localFiles: 0, localBytes: 0, keep: true },
];
const library = { ...signedIn, files, packs, freeBytes: 120_000_000_000 };
const upToDate = { downloaded: 0, upToDate: 5, removed: 0, failed: [], kept: [] };
const room = { neededBytes: 12_400_000_000, freeBytes: 3_100_000_000 };
const leftOut = { downloaded: 2, upToDate: 5, removed: 0, failed: ['kick.wav: not enough space', 'pad.wav: not enough space'], kept: [], room };

describe('the library\'s space', () => {
  it('shows what the library takes here and what is free, and follows a background sync', async () => {
    const page = await openPage(site, { ...library, syncResult: upToDate });
    await expect.poll(() => status(page)).toBe('Up to date');
    expect(await spaceLine(page)).toBe('4.2 GB on this computer · 120.0 GB free');
    expect(await page.locator('.room-banner').count()).toBe(0);

    // A background run that left files out: the banner comes with the reload its end starts.
    await fake(page, (core, files) => core.set({ files, freeBytes: 900_000_000, room: { neededBytes: 5_000_000, freeBytes: 900_000_000 } }), files.slice(0, 1));
    await fake(page, (core) => core.emit('sync-finished', null));
    await expect.poll(() => spaceLine(page)).toBe('400 MB on this computer · 900 MB free');
    expect(await page.locator('.room-banner p').textContent()).toBe('The library needs 5.0 MB more; 900 MB is free on this disk.');
  });

  it('after a run that left files out, a banner gives the figures and the two ways out', async () => {
    const page = await openPage(site, { ...library, syncResult: leftOut, pickFolder: null, products: kDemoProducts });
    await expect.poll(() => status(page)).toBe('2 downloaded · 2 failed');
    const banner = page.locator('.room-banner');
    expect(await banner.locator('p').textContent()).toBe('The library needs 12.4 GB more; 3.1 GB is free on this disk.');
    expect(await banner.locator('a').allTextContents()).toEqual(['Choose another folder', 'Keep fewer packs']);

    // "Keep fewer packs" opens the folded pack list, below the opened plug-ins out of sight, and brings it into view.
    const top = (selector: string) => page.locator(selector).evaluate((e) => e.getBoundingClientRect().top);
    const bottom = (selector: string) => page.locator(selector).evaluate((e) => e.getBoundingClientRect().bottom);
    await page.locator('.plugins-header').click();
    await page.locator('.plugin-row').first().waitFor();
    expect(await page.locator('.pack-keep-row').count()).toBe(0);
    expect(await top('.packs-header')).toBeGreaterThan(580);
    await banner.getByText('Keep fewer packs').click();
    await expect.poll(() => page.locator('.pack-keep-row').count()).toBe(3);
    expect(await page.locator('.packs-header').getAttribute('aria-expanded')).toBe('true');
    await expect.poll(() => top('.packs-header')).toBeGreaterThanOrEqual(0);
    expect(await bottom('.pack-keep-row:last-child')).toBeLessThanOrEqual(580);

    // "Choose another folder" is the folder dialog of "Change…".
    await page.evaluate(() => window.scrollTo(0, 0));
    await banner.getByText('Choose another folder').click();
    await expect.poll(() => fake(page, (core) => core.picks)).toEqual([{ title: 'Choose where Velmora sounds go', startFolder: '/home/ana/Music/Velmora' }]);

    // The next run that fits takes the banner away.
    await fake(page, (core, result) => core.set({ syncResult: result }), upToDate);
    await page.getByRole('button', { name: 'Sync now' }).click();
    await expect.poll(() => status(page)).toBe('Up to date');
    expect(await banner.count()).toBe(0);
  });
});

describe('the packs kept on this computer', () => {
  const row = (page: Page, code: string) => page.locator(`.pack-keep-row[data-pack="${code}"]`);
  const keepSwitch = (page: Page, code: string) => page.getByRole('switch', { name: `Keep on this computer: ${code}` });
  const header = (page: Page) => page.locator('.packs-header');

  it('is one folded line until opened, then each pack with its size, files and switch', async () => {
    const page = await openPage(site, { ...library, syncResult: upToDate });
    await expect.poll(() => header(page).textContent()).toBe('Packs2 kept of 3 ▸');
    expect(await header(page).getAttribute('aria-expanded')).toBe('false');
    await header(page).click();
    expect(await page.locator('.pack-keep-row .pack-keep-code').allTextContents()).toEqual(['DUSK', 'NEON', 'ZEST']);
    expect(await page.locator('.pack-keep-row .muted').allTextContents()).toEqual(['3 files · 1.2 GB', '1,500 files · 2.0 GB', '2 files · 3.0 GB']);
    expect(await Promise.all(['DUSK', 'NEON', 'ZEST'].map((c) => keepSwitch(page, c).isChecked()))).toEqual([true, false, true]);
    expect(await row(page, 'DUSK').locator('label').textContent()).toBe('Keep on this computer');
    await header(page).click();
    expect(await page.locator('.pack-keep-row').count()).toBe(0);
  });

  it('turning a pack off asks once with the space it frees, then removes it; Cancel keeps it', async () => {
    const page = await openPage(site, { ...library, syncResult: upToDate });
    await expect.poll(() => status(page)).toBe('Up to date');
    await header(page).click();

    await keepSwitch(page, 'DUSK').click();
    const confirm = row(page, 'DUSK').locator('.pack-confirm');
    expect(await confirm.locator('p').textContent()).toBe('Remove DUSK from this computer? This deletes its 3 files here and frees 1.2 GB.');
    expect(await keepSwitch(page, 'DUSK').isChecked()).toBe(true);
    expect(await fake(page, (core) => core.callsOf('set_pack_kept').length)).toBe(0);
    await confirm.getByRole('button', { name: 'Cancel' }).click();
    expect(await confirm.count()).toBe(0);
    expect(await keepSwitch(page, 'DUSK').isChecked()).toBe(true);
    expect(await fake(page, (core) => core.callsOf('set_pack_kept').length)).toBe(0);

    await keepSwitch(page, 'DUSK').click();
    await confirm.getByRole('button', { name: 'Turn off' }).click();
    await expect.poll(() => page.locator('.pack-note').textContent()).toBe('DUSK removed: 3 files, 1.2 GB freed.');
    expect(await fake(page, (core) => core.callsOf('set_pack_kept').map((c) => c.args))).toEqual([{ pack: 'DUSK', keep: false }]);
    // The lists are read again: the switch, the header, the space line and the sound browser follow.
    await expect.poll(() => keepSwitch(page, 'DUSK').isChecked()).toBe(false);
    expect(await header(page).textContent()).toBe('Packs1 kept of 3 ▾');
    await expect.poll(() => spaceLine(page)).toBe('3.0 GB on this computer · 120.0 GB free');
    expect(await page.locator('.pack-header').allTextContents()).not.toContainEqual(expect.stringContaining('DUSK'));
    expect(await confirm.count()).toBe(0);
  });

  it('a pack turned off during a sync is removed at the next one, and says so', async () => {
    const page = await openPage(site, { ...library, syncResult: upToDate, hold: ['set_pack_kept'] });
    await expect.poll(() => status(page)).toBe('Up to date');
    await header(page).click();
    await keepSwitch(page, 'ZEST').click();
    expect(await row(page, 'ZEST').locator('.pack-confirm p').textContent()).toBe(
      'Remove ZEST from this computer? This deletes its 2 files here and frees 3.0 GB.',
    );
    await row(page, 'ZEST').getByRole('button', { name: 'Turn off' }).click();
    await expect.poll(() => fake(page, (core) => core.heldCount('set_pack_kept'))).toBe(1);
    // One change at a time: the switches wait for the core's answer.
    expect(await keepSwitch(page, 'DUSK').isDisabled()).toBe(true);
    await fake(page, (core) => core.release('set_pack_kept', { value: { removedFiles: 0, freedBytes: 0, pending: true } }));
    await expect.poll(() => page.locator('.pack-note').textContent()).toBe('The change takes effect at the next sync.');
    expect(await keepSwitch(page, 'DUSK').isDisabled()).toBe(false);
  });

  it('turning a pack on asks nothing and fetches it with a sync; a refusal is shown', async () => {
    const page = await openPage(site, { ...library, syncResult: upToDate });
    await expect.poll(() => status(page)).toBe('Up to date');
    await header(page).click();
    await keepSwitch(page, 'NEON').click();
    expect(await page.locator('.pack-confirm').count()).toBe(0);
    await expect.poll(() => fake(page, (core) => core.callsOf('sync_now').length)).toBe(2);
    expect(await fake(page, (core) => core.callsOf('set_pack_kept').map((c) => c.args))).toEqual([{ pack: 'NEON', keep: true }]);
    await expect.poll(() => keepSwitch(page, 'NEON').isChecked()).toBe(true);
    expect(await header(page).textContent()).toBe('Packs3 kept of 3 ▾');

    await fake(page, (core) => core.set({ setPackKeptError: 'No pack named NEON in your library.' }));
    await keepSwitch(page, 'NEON').click();
    await row(page, 'NEON').getByRole('button', { name: 'Turn off' }).click();
    await expect.poll(() => page.locator('.pack-note').textContent()).toBe('No pack named NEON in your library.');
    expect(await keepSwitch(page, 'NEON').isChecked()).toBe(true);
  });

  it('fits the window: opened, the list does not push the sound browser out of reach', async () => {
    const page = await openPage(site, { ...library, syncResult: upToDate });
    await expect.poll(() => status(page)).toBe('Up to date');
    await header(page).click();
    const width = await page.evaluate(() => document.documentElement.scrollWidth);
    expect(width).toBeLessThanOrEqual(400);
    for (const code of ['DUSK', 'NEON', 'ZEST']) {
      const box = await keepSwitch(page, code).boundingBox();
      expect(box!.x + box!.width).toBeLessThanOrEqual(400);
    }
  });
});

describe('moving the library', () => {
  const choice = (page: Page) => page.locator('.folder-choice');

  it('offers to move the library or download it again once a folder is picked', async () => {
    const page = await openPage(site, { ...library, syncResult: upToDate, pickFolder: '/media/sounds' });
    await expect.poll(() => status(page)).toBe('Up to date');
    await page.getByText('Change…').click();
    await expect.poll(() => choice(page).locator('.folder-choice-question').textContent()).toBe('Move your library to /media/sounds?');
    expect(await choice(page).locator('.muted').textContent()).toBe(
      'Moving takes the sounds you have with you. Downloading again fetches the whole library and leaves this copy where it is.',
    );
    expect(await choice(page).locator('button').allTextContents()).toEqual(['Move', 'Download again']);
    // Moving is the default: it has the focus.
    expect(await page.evaluate(() => document.activeElement?.textContent)).toBe('Move');
    expect(await fake(page, (core) => core.calls.filter((c) => c.name === 'set_sync_folder' || c.name === 'move_library').length)).toBe(0);

    await choice(page).getByText('Cancel').click();
    expect(await choice(page).count()).toBe(0);
    expect(await page.locator('.folder-path').textContent()).toBe('/home/ana/Music/Velmora');

    // "Download again" is the folder change as it was: a new sync folder, and a sync into it.
    await page.getByText('Change…').click();
    await choice(page).getByRole('button', { name: 'Download again' }).click();
    await expect.poll(() => page.locator('.folder-path').textContent()).toBe('/media/sounds');
    await expect.poll(() => fake(page, (core) => core.callsOf('sync_now').length)).toBe(2);
    expect(await fake(page, (core) => core.callsOf('set_sync_folder').map((c) => c.args))).toEqual([{ folder: '/media/sounds' }]);
    expect(await fake(page, (core) => core.callsOf('move_library').length)).toBe(0);
    expect(await choice(page).count()).toBe(0);
  });

  it('moves with progress and Stop; a stopped move leaves the core\'s folder and starts no sync', async () => {
    const page = await openPage(site, { ...library, syncResult: upToDate, pickFolder: '/media/sounds', hold: ['move_library'] });
    await expect.poll(() => status(page)).toBe('Up to date');
    await page.getByText('Change…').click();
    await choice(page).getByRole('button', { name: 'Move' }).click();
    await expect.poll(() => fake(page, (core) => core.callsOf('move_library').map((c) => c.args))).toEqual([{ folder: '/media/sounds' }]);
    expect(await choice(page).count()).toBe(0);

    const stop = page.locator('.sync-bar .stop-move');
    expect(await stop.textContent()).toBe('Stop');
    expect(await page.locator('.sync-bar button').isDisabled()).toBe(true);
    await fake(page, (core) => core.emit('move-progress', { filesDone: 2, filesTotal: 5, bytesDone: 2_500_000, bytesTotal: 12_000_000 }));
    await expect.poll(() => status(page)).toBe('Moving 2 of 5 files · 2.5 MB of 12 MB');
    expect(await page.locator('.sync-bar + .meter .meter-fill').evaluate((e) => (e as HTMLElement).style.width)).toBe('21%');

    await stop.click();
    await expect.poll(() => fake(page, (core) => core.callsOf('cancel_move').length)).toBe(1);
    // The move had begun: the core's sync folder is the new one, the files not moved yet stay recorded.
    await fake(page, (core) => {
      core.folder = '/media/sounds';
      core.release('move_library', { error: 'The move was stopped.' });
    });
    await expect.poll(() => status(page)).toBe('The move was stopped.');
    await expect.poll(() => page.locator('.folder-path').textContent()).toBe('/media/sounds');
    expect(await page.locator('.sync-bar + .meter').count()).toBe(0);
    expect(await page.locator('.sync-bar .check-files').textContent()).toBe('Check files');
    expect(await page.locator('.sync-bar button').isDisabled()).toBe(false);
    expect(await fake(page, (core) => core.callsOf('sync_now').length)).toBe(1);
  });

  it('a finished move shows what moved, then reloads and syncs; a refusal changes nothing', async () => {
    const page = await openPage(site, { ...library, syncResult: upToDate, pickFolder: '/media/sounds' });
    await expect.poll(() => status(page)).toBe('Up to date');
    await page.getByText('Change…').click();
    await choice(page).getByRole('button', { name: 'Move' }).click();
    await expect.poll(() => status(page)).toBe('Moved 5 files · 4.2 GB · Up to date');
    expect(await page.locator('.folder-path').textContent()).toBe('/media/sounds');
    expect(await fake(page, (core) => core.callsOf('sync_now').length)).toBe(2);
    expect(await fake(page, (core) => core.files.every((f) => f.localPath.startsWith('/media/sounds/')))).toBe(true);
    expect(await fake(page, (core) => core.callsOf('set_sync_folder').length)).toBe(0);

    const refusal = "The sync folder can't be the top of a drive. Choose a folder inside it.";
    await fake(page, (core, text) => core.set({ pickFolder: '/', setFolderError: text }), refusal);
    await page.getByText('Change…').click();
    await choice(page).getByRole('button', { name: 'Move' }).click();
    await expect.poll(() => status(page)).toBe(refusal);
    expect(await page.locator('.folder-path').textContent()).toBe('/media/sounds');
    expect(await fake(page, (core) => core.callsOf('sync_now').length)).toBe(2);
  });
});

describe('a library that shrank', () => {
  const question = (page: Page) => page.locator('.held-question');
  const held = { files: 3000, bytes: 3_100_000_000 };

  it('asks before removing, with the count and size; nothing is removed until Remove', async () => {
    const page = await openPage(site, { ...library, syncResult: { ...upToDate, held } });
    await expect.poll(() => question(page).locator('p').textContent()).toBe(
      'The library lists 3,000 fewer sounds (3.1 GB). Remove them from this computer?',
    );
    expect(await question(page).locator('button').allTextContents()).toEqual(['Remove', 'Keep']);
    expect(await fake(page, (core) => core.callsOf('sync_now').map((c) => c.args))).toEqual([{}]);

    // Keep: the question goes, and a background run that held the same sounds does not bring it back.
    await question(page).getByRole('button', { name: 'Keep' }).click();
    expect(await question(page).count()).toBe(0);
    await fake(page, (core) => core.emit('sync-finished', null));
    await expect.poll(() => fake(page, (core) => core.callsOf('library_space').length)).toBe(3);
    expect(await question(page).count()).toBe(0);
    expect(await fake(page, (core) => core.callsOf('sync_now').length)).toBe(1);

    // The user's own sync asks again; Remove syncs with the removal agreed.
    await page.getByRole('button', { name: 'Sync now' }).click();
    await expect.poll(() => question(page).count()).toBe(1);
    await fake(page, (core) => core.set({ syncResult: { downloaded: 0, upToDate: 2, removed: 3000, failed: [], kept: [], held: null } }));
    await question(page).getByRole('button', { name: 'Remove' }).click();
    await expect.poll(() => status(page)).toBe('3,000 removed');
    expect(await fake(page, (core) => core.callsOf('sync_now').map((c) => c.args))).toEqual([{}, {}, { removeDeparted: true }]);
    expect(await question(page).count()).toBe(0);
  });

  it('asks after a background run too, from what the core remembers of it', async () => {
    const page = await openPage(site, { ...library, syncResult: upToDate });
    await expect.poll(() => status(page)).toBe('Up to date');
    expect(await question(page).count()).toBe(0);
    await fake(page, (core, h) => core.set({ held: h }), held);
    await fake(page, (core) => core.emit('sync-finished', null));
    await expect.poll(() => question(page).locator('p').textContent()).toBe(
      'The library lists 3,000 fewer sounds (3.1 GB). Remove them from this computer?',
    );
    expect(await fake(page, (core) => core.callsOf('sync_now').length)).toBe(1);
  });
});
