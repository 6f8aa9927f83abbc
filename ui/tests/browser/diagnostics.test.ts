import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest';
import { fake, openPage, startSite, type Site } from './harness';

let site: Site;
beforeAll(async () => {
  site = await startSite(['linux']);
});
afterEach(async () => site.closePages());
afterAll(async () => site?.close());

const signedIn = { email: 'ana@example.com', folder: '/home/ana/Music/Velmora' };
const trayMenu = [
  { id: 'open', text: 'Open Velmora Porvik' },
  { id: 'sync', text: 'Sync now' },
  { id: 'update', text: 'Check for updates…' },
  { id: '', text: '' },
  { id: 'quit', text: 'Quit Velmora Porvik' },
];

describe('diagnostics', () => {
  it('"Copy diagnostics" puts the core\'s text on the clipboard and says so; a refusal shows why', async () => {
    const text = 'Velmora Porvik 0.2.0\nPlatform: linux-x64\nLast sync: 3 downloaded\n';
    const page = await openPage(site, { ...signedIn, diagnostics: text });
    await page.getByRole('link', { name: 'Copy diagnostics' }).click();
    await expect.poll(() => fake(page, (core) => core.copied)).toEqual([text]);
    expect(await page.locator('.diagnostics-copied').textContent()).toBe(' Diagnostics copied.');

    await fake(page, (core) => core.set({ copyError: 'The clipboard is not available.' }));
    await page.getByRole('link', { name: 'Copy diagnostics' }).click();
    await expect.poll(() => page.locator('.sync-status').textContent()).toBe('The clipboard is not available.');
    expect(await page.locator('.diagnostics-copied').count()).toBe(0);
  });

  it('"Open log folder" reveals the folder the core names', async () => {
    const page = await openPage(site, signedIn);
    await page.getByRole('link', { name: 'Open log folder' }).click();
    await expect.poll(() => fake(page, (core) => core.revealed)).toEqual(['/home/demo/.local/share/com.velmora.porvik/logs']);
  });
});

describe('the window without a tray', () => {
  it('shows no menu while the tray has it', async () => {
    const page = await openPage(site, signedIn);
    await expect.poll(() => page.locator('.sync-status').textContent()).toBe('Up to date');
    expect(await page.getByRole('button', { name: 'Menu' }).count()).toBe(0);
  });

  it('offers the tray menu\'s entries in the header, each doing what the tray\'s does', async () => {
    const page = await openPage(site, { ...signedIn, windowMenu: trayMenu });
    await expect.poll(() => page.locator('.sync-status').textContent()).toBe('Up to date');
    const button = page.getByRole('button', { name: 'Menu' });
    await button.click();
    expect(await page.getByRole('menuitem').allTextContents()).toEqual([
      'Open Velmora Porvik',
      'Sync now',
      'Check for updates…',
      'Quit Velmora Porvik',
    ]);
    expect(await page.locator('.menu-list [role=separator]').count()).toBe(1);

    const syncs = await fake(page, (core) => core.callsOf('sync_now').length);
    await page.getByRole('menuitem', { name: 'Sync now' }).click();
    expect(await page.getByRole('menuitem').count()).toBe(0);
    await expect.poll(() => fake(page, (core) => core.callsOf('sync_now').length)).toBe(syncs + 1);

    await button.click();
    await page.getByRole('menuitem', { name: 'Check for updates…' }).click();
    await expect.poll(() => page.locator('.notice').textContent()).toBe('You have the latest version.');

    await button.click();
    await page.getByRole('menuitem', { name: 'Quit Velmora Porvik' }).click();
    expect(await fake(page, (core) => core.menuActions)).toEqual(['sync', 'update', 'quit']);
  });

  it('appears when the shell decides, after start, that there is no tray', async () => {
    const page = await openPage(site, signedIn);
    await expect.poll(() => page.locator('.sync-status').textContent()).toBe('Up to date');
    await fake(page, (core, entries) => core.emit('window-menu', entries), trayMenu);
    await page.getByRole('button', { name: 'Menu' }).click();
    expect(await page.getByRole('menuitem').count()).toBe(4);
  });
});

describe('the pop-over as a window', () => {
  it('Escape puts it away, also from a focused control; the browser\'s zoom keys and Ctrl + wheel do nothing', async () => {
    const page = await openPage(site, signedIn);
    await expect.poll(() => page.locator('.sync-status').textContent()).toBe('Up to date');
    await page.keyboard.press('Escape');
    await page.locator('.sync-bar button').focus();
    await page.keyboard.press('Escape');
    expect(await fake(page, (core) => core.windowRequests)).toEqual(['hide', 'hide']);

    const cancelled = await page.evaluate(() => {
      const keys = [
        { key: '+', code: 'Equal', ctrlKey: true },
        { key: '=', code: 'Equal', ctrlKey: true },
        { key: '-', code: 'Minus', ctrlKey: true },
        { key: '0', code: 'Digit0', ctrlKey: true },
        { key: '+', code: 'NumpadAdd', ctrlKey: true },
        // Not zoom: typing goes on as before.
        { key: '0', code: 'Digit0', ctrlKey: false },
        { key: 'a', code: 'KeyA', ctrlKey: true },
      ].map((k) => !document.body.dispatchEvent(new KeyboardEvent('keydown', { ...k, bubbles: true, cancelable: true })));
      const wheel = (ctrlKey: boolean) =>
        !document.body.dispatchEvent(new WheelEvent('wheel', { deltaY: -100, ctrlKey, bubbles: true, cancelable: true }));
      return { keys, ctrlWheel: wheel(true), wheel: wheel(false) };
    });
    expect(cancelled).toEqual({ keys: [true, true, true, true, true, false, false], ctrlWheel: true, wheel: false });
    expect(await fake(page, (core) => core.windowRequests)).toEqual(['hide', 'hide']);
  });
});
