import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest';
import { generateFiles } from '../../src/fake_library';
import { fake, openPage, startSite, type Site } from './harness';

let site: Site;
beforeAll(async () => {
  site = await startSite(['linux']);
});
afterEach(async () => site.closePages());
afterAll(async () => site?.close());

const kUnreachable = "Can't reach Velmora. Check your internet connection.";
const files = generateFiles([{ code: 'VLM-DRM-01', count: 60 }], '/home/ana/Music/Velmora');
// The service cannot be reached, the session is kept and the core remembers the account.
const offline = { email: 'ana@example.com', knownEmail: 'ana@example.com', authError: kUnreachable, syncError: kUnreachable, files };
const status = (page: import('playwright-core').Page) => page.locator('.sync-status').textContent();

describe('a start without the service', () => {
  it('shows the synced sounds under the account last seen, and comes back online on its own', async () => {
    const page = await openPage(site, offline, { clock: true });
    await expect.poll(() => page.locator('.account').textContent()).toBe('Signed in as ana@example.com · Sign out');
    await expect.poll(() => status(page)).toBe('Offline');
    expect(await page.locator('.sync-status').getAttribute('title')).toBe(kUnreachable);
    expect(await page.locator('.pack-header').first().textContent()).toContain('VLM-DRM-01');
    expect(await page.locator('.signed-out').count()).toBe(0);

    // Still away a minute later: asked again, still offline.
    await page.clock.runFor(60_000);
    await expect.poll(() => fake(page, (core) => core.callsOf('auth_status').length)).toBe(2);
    expect(await status(page)).toBe('Offline');

    // Back: the next minute's question finds it, and a sync runs.
    await fake(page, (core) => core.set({ authError: undefined, syncError: undefined, syncResult: { downloaded: 0, upToDate: 60, removed: 0, failed: [], kept: [] } }));
    await page.clock.runFor(60_000);
    await expect.poll(() => status(page)).toBe('Up to date');
    const asked = await fake(page, (core) => core.callsOf('auth_status').length);
    await page.clock.runFor(180_000);
    expect(await fake(page, (core) => core.callsOf('auth_status').length)).toBe(asked);
  });

  it.each([
    ['"Sync now"', async (page: import('playwright-core').Page) => page.getByRole('button', { name: 'Sync now' }).click()],
    ['the tray\'s "Sync now"', async (page: import('playwright-core').Page) => fake(page, (core) => core.emit('sync-request', null))],
    ['a background sync', async (page: import('playwright-core').Page) => fake(page, (core) => core.emit('sync-finished', null))],
  ])('comes back online through %s', async (_name, act) => {
    const page = await openPage(site, offline);
    await expect.poll(() => status(page)).toBe('Offline');
    await fake(page, (core) => core.set({ authError: undefined, syncError: undefined, syncResult: { downloaded: 2, upToDate: 58, removed: 0, failed: [], kept: [] } }));
    await act(page);
    await expect.poll(() => page.locator('.sync-status.offline').count()).toBe(0);
  });

  it('stays signed out without a remembered account, and says why a refused session ended', async () => {
    const page = await openPage(site, { ...offline, knownEmail: null });
    await expect.poll(() => page.locator('.signed-out .notice').textContent()).toBe(kUnreachable);

    const refused = await openPage(site, { ...offline, authError: 'This computer was signed out.' });
    await expect.poll(() => refused.locator('.signed-out .notice').textContent()).toBe('This computer was signed out.');
    expect(await fake(refused, (core) => core.callsOf('known_account').length)).toBe(0);
  });

  it('leaves for the signed-out panel when the service answers that nobody is signed in', async () => {
    const page = await openPage(site, offline, { clock: true });
    await expect.poll(() => status(page)).toBe('Offline');
    await fake(page, (core) => core.set({ authError: undefined, email: null }));
    await page.clock.runFor(60_000);
    await expect.poll(() => page.locator('.signed-out').count()).toBe(1);
  });
});
