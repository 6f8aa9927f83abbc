import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest';
import { generateFiles, kDemoProducts } from '../../src/fake_library';
import { fake, openPage, startSite, type Site } from './harness';

let site: Site;
beforeAll(async () => {
  site = await startSite(['linux', 'windows']);
});
afterEach(async () => site.closePages());
afterAll(async () => site?.close());

const signedIn = { email: 'ana@example.com', folder: '/home/ana/Music/Velmora' };
const status = (page: import('playwright-core').Page) => page.locator('.sync-status').textContent();

describe('library screen', () => {
  it('opens with the search box and the first packs in view at 400 × 580, the filters pinned over the list', async () => {
    const page = await openPage(
      site,
      {
        ...signedIn,
        files: generateFiles([
          { code: 'DUSK', count: 42 },
          { code: 'LOFI-KEYS', count: 36 },
          { code: 'NEON-DRUMS', count: 58 },
        ]),
        products: kDemoProducts,
        installed: [
          { slug: 'tapewarm', version: '1.9.3' },
          { slug: 'halo', version: '2.0.0' },
        ],
      },
      { platform: 'windows' },
    );
    await page.locator('.space-line').waitFor();
    await page.locator('.packs-header').waitFor();
    const inWindow = async (selector: string) => {
      const box = await page.locator(selector).first().boundingBox();
      return box !== null && box.y >= 0 && box.y + box.height <= 580;
    };
    // Folded into one line until asked for: Tapewarm's update and Grit's install are the two.
    const plugins = page.getByRole('button', { name: 'Plug-ins · 2 to install' });
    expect(await plugins.getAttribute('aria-expanded')).toBe('false');
    expect(await page.locator('.plugin-row').first().isVisible()).toBe(false);
    expect(await inWindow('.filters .search')).toBe(true);
    expect(await inWindow('#pack-DUSK')).toBe(true);
    expect(await inWindow('#pack-LOFI-KEYS')).toBe(true);
    expect(await page.evaluate(() => window.scrollY)).toBe(0);

    await plugins.click();
    expect(await plugins.getAttribute('aria-expanded')).toBe('true');
    expect(await page.locator('.plugin-row').first().isVisible()).toBe(true);
    await plugins.click();
    expect(await page.locator('.plugin-row').first().isVisible()).toBe(false);

    // Scrolled down a long open pack, the search box stays where it can be used.
    await page.locator('#pack-NEON-DRUMS .pack-header').click();
    await page.mouse.wheel(0, 1200);
    await expect.poll(() => page.evaluate(() => window.scrollY)).toBeGreaterThan(600);
    const search = await page.locator('.filters .search').boundingBox();
    expect(search!.y).toBeGreaterThanOrEqual(0);
    expect(search!.y).toBeLessThan(20);
  });

  it('syncs once it has loaded, shows the summary and logs the failures', async () => {
    const page = await openPage(site, {
      ...signedIn,
      syncResult: { downloaded: 3, upToDate: 10, removed: 0, failed: ['kick.wav: The download stopped early. Try again.'], kept: [] },
    });
    const logs: string[] = [];
    page.on('console', (m) => logs.push(m.text()));
    await expect.poll(() => status(page)).toBe('3 downloaded · 1 failed');
    expect(logs.some((l) => l.startsWith('Sync failures') && l.includes('kick.wav: The download stopped early. Try again.'))).toBe(true);
    const order = await fake(page, (core) => core.calls.map((c) => c.name));
    const reload = ['local_files', 'installed_plugins', 'library', 'library_space', 'library_packs'];
    expect(order.slice(order.indexOf('local_files'))).toEqual([...reload, 'sync_now', ...reload]);
    expect(await page.locator('.folder-path').getAttribute('title')).toBe('/home/ana/Music/Velmora');

    await fake(page, (core) => core.set({ syncResult: { downloaded: 0, upToDate: 13, removed: 0, failed: [], kept: [] } }));
    await page.getByRole('button', { name: 'Sync now' }).click();
    await expect.poll(() => status(page)).toBe('Up to date');
  });

  it('names the files of the user\'s that a sync or a check moved aside, until the next one starts', async () => {
    const synced = 'Kick 01: your file was kept as Kick 01 (kept 1).wav';
    const page = await openPage(site, {
      ...signedIn,
      syncResult: { downloaded: 1, upToDate: 3, removed: 0, failed: [], kept: [synced] },
    });
    const kept = page.locator('.kept-files li');
    await expect.poll(() => status(page)).toBe('1 downloaded · 1 kept');
    expect(await kept.allTextContents()).toEqual([synced]);
    expect(await page.locator('.kept-files').getAttribute('aria-label')).toBe('Your files kept under new names');

    await fake(page, (core) => core.set({ hold: ['sync_now'] }));
    await page.getByRole('button', { name: 'Sync now' }).click();
    await expect.poll(() => kept.count()).toBe(0);
    await fake(page, (core) => core.release('sync_now', { value: { downloaded: 0, upToDate: 4, removed: 0, failed: [], kept: [] } }));
    await expect.poll(() => status(page)).toBe('Up to date');
    expect(await kept.count()).toBe(0);

    const checked = 'Pad: your file was kept as Pad (kept 2).wav';
    await fake(page, (core, line) => core.set({ hold: [], verifyResult: { checked: 4, repaired: 1, failed: 0, kept: [line] } }), checked);
    await page.locator('.sync-bar .check-files').click();
    await expect.poll(() => status(page)).toBe('4 checked · 1 repaired · 1 kept');
    expect(await kept.allTextContents()).toEqual([checked]);
  });

  it('the "Start at login" switch shows the system\'s setting, changes it, and shows why it could not', async () => {
    const page = await openPage(site, { ...signedIn, startAtLogin: true });
    const toggle = page.getByRole('switch', { name: 'Start at login' });
    await expect.poll(() => toggle.isChecked()).toBe(true);
    await toggle.click();
    await expect.poll(() => toggle.isChecked()).toBe(false);
    expect(await fake(page, (core) => core.callsOf('set_login_start').map((c) => c.args))).toEqual([{ enabled: false }]);

    await expect.poll(() => status(page)).toBe('Up to date');
    await fake(page, (core) => core.set({ startAtLoginError: 'Permission denied (os error 13)' }));
    await toggle.click();
    await expect.poll(() => status(page)).toBe('Permission denied (os error 13)');
    expect(await toggle.isChecked()).toBe(false);
  });

  it('asks once whether to start at login, switches nothing on unasked, and each answer is kept', async () => {
    for (const [answer, on] of [['Yes', true], ['Not now', false]] as const) {
      const page = await openPage(site, { ...signedIn, askStartAtLogin: true });
      const question = page.getByText('Start Velmora Porvik when you log in?');
      const toggle = page.getByRole('switch', { name: 'Start at login' });
      await expect.poll(() => question.isVisible()).toBe(true);
      expect(await toggle.isChecked()).toBe(false);
      await page.getByRole('button', { name: answer }).click();
      await expect.poll(() => question.count()).toBe(0);
      await expect.poll(() => toggle.isChecked()).toBe(on);
      expect(await fake(page, (core) => core.callsOf('set_login_start').map((c) => c.args))).toEqual([{ enabled: on }]);
      expect(await fake(page, (core) => core.invoke('login_start_question', {}))).toBe(false);
    }
  });

  it('shows progress with a meter while syncing, and the summary once progress has no files', async () => {
    const page = await openPage(site, { ...signedIn, hold: ['sync_now'] });
    const button = page.locator('.sync-bar button');
    await expect.poll(() => button.textContent()).toBe('Syncing…');
    expect(await button.isDisabled()).toBe(true);
    expect(await page.locator('.empty-library').count()).toBe(0);

    await fake(page, (core) => core.emit('sync-progress', { filesDone: 2, filesTotal: 5, bytesDone: 2_500_000, bytesTotal: 12_000_000 }));
    await expect.poll(() => status(page)).toBe('2 of 5 files · 2.5 MB of 12 MB');
    expect(await page.locator('.sync-bar + .meter .meter-fill').evaluate((e) => (e as HTMLElement).style.width)).toBe('21%');

    await fake(page, (core) => core.emit('sync-progress', { filesDone: 0, filesTotal: 0, bytesDone: 0, bytesTotal: 0 }));
    await expect.poll(() => status(page)).toBe('');
    expect(await page.locator('.sync-bar + .meter').count()).toBe(0);

    await fake(page, (core) => core.release('sync_now', { value: { downloaded: 0, upToDate: 0, removed: 2, failed: [] } }));
    await expect.poll(() => status(page)).toBe('2 removed');
    expect(await button.textContent()).toBe('Sync now');
    expect(await page.locator('.empty-library').textContent()).toBe('Nothing synced yet. Get the free starter pack on velmora.com, then sync.');
  });

  it('a tray request during a sync shows the core\'s refusal', async () => {
    const page = await openPage(site, { ...signedIn, hold: ['sync_now'] });
    await expect.poll(() => fake(page, (core) => core.heldCount('sync_now'))).toBe(1);
    await fake(page, (core) => core.set({ hold: [], syncError: 'A sync is already running.' }));
    await fake(page, (core) => core.emit('sync-request', null));
    await expect.poll(() => status(page)).toBe('A sync is already running.');
    // A refusal reads as an error, not as the quiet grey of a summary.
    expect(await page.locator('.sync-status').getAttribute('class')).toBe('sync-status error small');
    expect(await page.locator('.sync-status').getAttribute('role')).toBe('alert');
    // The first sync still runs: the button stays busy until it answers.
    expect(await page.locator('.sync-bar button').textContent()).toBe('Syncing…');
    await fake(page, (core) => core.release('sync_now', { value: { downloaded: 1, upToDate: 0, removed: 0, failed: [] } }));
    await expect.poll(() => status(page)).toBe('1 downloaded');
    expect(await page.locator('.sync-status').getAttribute('class')).toBe('sync-status muted small');
    expect(await page.locator('.sync-status').getAttribute('role')).toBe('status');
    expect(await page.locator('.sync-bar button').textContent()).toBe('Sync now');
  });

  it.each([
    ['a sync', { syncError: 'This computer was signed out.' }],
    ['the catalogue', { libraryError: 'This computer was signed out.' }],
  ])('a signed-out answer from %s ends the screen', async (_name, failure) => {
    const page = await openPage(site, { ...signedIn, ...failure });
    await expect.poll(() => page.locator('.signed-out .notice').textContent()).toBe('This computer was signed out.');
  });

  it('keeps the old lists when the catalogue fails otherwise, and reloads on sync-finished', async () => {
    const files = generateFiles([{ code: 'DUSK', count: 3 }]);
    const page = await openPage(site, { ...signedIn, files, libraryError: "Can't reach Velmora. Check your internet connection." });
    await expect.poll(() => status(page)).toBe('Up to date');
    expect(await page.locator('.pack-header').textContent()).toContain('DUSK');
    await fake(page, (core, more) => core.set({ files: more }), generateFiles([{ code: 'DUSK', count: 3 }, { code: 'ZEST', count: 2 }]));
    await fake(page, (core) => core.emit('sync-finished', null));
    await expect.poll(() => page.locator('.pack-header').count()).toBe(2);
  });

  it('changes the folder and syncs again; a closed dialog does nothing', async () => {
    const page = await openPage(site, { ...signedIn, pickFolder: '/media/sounds' });
    await expect.poll(() => status(page)).toBe('Up to date');
    await page.getByText('Change…').click();
    await expect.poll(() => page.locator('.folder-path').textContent()).toBe('/media/sounds');
    await expect.poll(() => fake(page, (core) => core.callsOf('sync_now').length)).toBe(2);
    expect(await fake(page, (core) => core.callsOf('set_sync_folder').map((c) => c.args))).toEqual([{ folder: '/media/sounds' }]);
    expect(await fake(page, (core) => core.picks)).toEqual([{ title: 'Choose where Velmora sounds go', startFolder: '/home/ana/Music/Velmora' }]);

    await fake(page, (core) => core.set({ pickFolder: null }));
    await page.getByText('Change…').click();
    await page.waitForTimeout(100);
    expect(await fake(page, (core) => core.callsOf('set_sync_folder').length)).toBe(1);

    // A refused folder: the core's reason beside "Sync now", the old folder stays and no sync starts.
    const refusal = "The sync folder can't be the top of a drive. Choose a folder inside it.";
    await fake(page, (core, text) => core.set({ pickFolder: '/', setFolderError: text }), refusal);
    await page.getByText('Change…').click();
    await expect.poll(() => status(page)).toBe(refusal);
    expect(await page.locator('.folder-path').textContent()).toBe('/media/sounds');
    expect(await fake(page, (core) => core.callsOf('sync_now').length)).toBe(2);
  });

  it('checks the files with progress beside Sync now, then shows the counts and reloads', async () => {
    const files = generateFiles([{ code: 'DUSK', count: 3 }]);
    const page = await openPage(site, { ...signedIn, files, hold: ['verify_library'] });
    await expect.poll(() => status(page)).toBe('Up to date');
    const check = page.locator('.sync-bar .check-files');
    expect(await check.textContent()).toBe('Check files');
    await check.click();
    await expect.poll(() => check.textContent()).toBe('Stop');
    expect(await page.locator('.sync-bar button').isDisabled()).toBe(true);
    expect(await status(page)).toBe('');

    await fake(page, (core) => core.emit('verify-progress', { phase: 'checking', filesDone: 1, filesTotal: 3, bytesDone: 2_500_000, bytesTotal: 12_000_000 }));
    await expect.poll(() => status(page)).toBe('Checking 1 of 3 files · 2.5 MB of 12 MB');
    expect(await page.locator('.sync-bar + .meter .meter-fill').evaluate((e) => (e as HTMLElement).style.width)).toBe('21%');
    await fake(page, (core) => core.emit('verify-progress', { phase: 'repairing', filesDone: 0, filesTotal: 2, bytesDone: 0, bytesTotal: 300_000 }));
    await expect.poll(() => status(page)).toBe('Repairing 0 of 2 files · 0.0 MB of 0.3 MB');

    const reloadsBefore = await fake(page, (core) => core.callsOf('local_files').length);
    await fake(page, (core) => core.release('verify_library', { value: { checked: 3, repaired: 2, failed: 0 } }));
    await expect.poll(() => status(page)).toBe('3 checked · 2 repaired');
    expect(await check.textContent()).toBe('Check files');
    expect(await page.locator('.sync-bar button').isDisabled()).toBe(false);
    expect(await page.locator('.sync-bar + .meter').count()).toBe(0);
    await expect.poll(() => fake(page, (core) => core.callsOf('local_files').length)).toBe(reloadsBefore + 1);
  });

  it('stops a check on request and shows the core\'s answer; no check while a sync runs', async () => {
    const page = await openPage(site, { ...signedIn, hold: ['sync_now'] });
    await expect.poll(() => fake(page, (core) => core.heldCount('sync_now'))).toBe(1);
    const check = page.locator('.sync-bar .check-files');
    expect(await check.getAttribute('aria-disabled')).toBe('true');
    await check.dispatchEvent('click');
    expect(await fake(page, (core) => core.callsOf('verify_library').length)).toBe(0);
    await fake(page, (core) => core.release('sync_now', { value: { downloaded: 0, upToDate: 0, removed: 0, failed: [] } }));
    await expect.poll(() => status(page)).toBe('Up to date');

    await fake(page, (core) => core.set({ hold: ['verify_library'] }));
    await check.click();
    await expect.poll(() => check.textContent()).toBe('Stop');
    await check.click();
    await expect.poll(() => fake(page, (core) => core.callsOf('cancel_verify').length)).toBe(1);
    await fake(page, (core) => core.release('verify_library', { error: 'The check was stopped.' }));
    await expect.poll(() => status(page)).toBe('The check was stopped.');
    expect(await check.textContent()).toBe('Check files');
  });

  it('a signed-out answer from the check ends the screen', async () => {
    const page = await openPage(site, { ...signedIn, verifyError: 'This computer was signed out.' });
    await expect.poll(() => status(page)).toBe('Up to date');
    await page.locator('.sync-bar .check-files').click();
    await expect.poll(() => page.locator('.signed-out .notice').textContent()).toBe('This computer was signed out.');
  });

  it.each([
    ['linux', 'Show in Files'],
    ['windows', 'Show in Explorer'],
  ] as const)('reveals the folder (%s words)', async (platform, words) => {
    const page = await openPage(site, signedIn, { platform });
    await page.getByText(words).click();
    await expect.poll(() => fake(page, (core) => core.revealed)).toEqual(['/home/ana/Music/Velmora']);
  });
});
