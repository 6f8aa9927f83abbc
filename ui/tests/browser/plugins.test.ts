import type { Page } from 'playwright-core';
import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest';
import type { Product } from '../../src/bridge';
import { fake, openPage, startSite, type Platform, type Site } from './harness';

let site: Site;
beforeAll(async () => {
  site = await startSite(['linux', 'windows']);
});
afterEach(async () => site.closePages());
afterAll(async () => site?.close());

const both = (version: string) => [
  { platform: 'windows', version },
  { platform: 'linux', version },
];
const products: Product[] = [
  { kind: 'plugin', productId: 'p1', slug: 'tapewarm', title: 'Tapewarm', releases: both('1.10.0') },
  { kind: 'plugin', productId: 'p2', slug: 'halo', title: 'Halo Reverb', releases: both('2.0') },
  { kind: 'plugin', productId: 'p3', slug: 'grit', title: 'Grit', releases: [{ platform: 'macos', version: '1.0' }] },
  { kind: 'plugin', productId: 'p4', slug: 'nova', title: 'Nova', releases: both('0.9') },
  { kind: 'pack', productId: 'p5', slug: 'dusk', title: 'Dusk' },
];
const installed = [
  { slug: 'grit', version: '1.0' },
  { slug: 'halo', version: '2.0.0' },
  { slug: 'tapewarm', version: '1.9.3' },
];

const row = (page: Page, slug: string) => page.locator(`.plugin-row[data-slug="${slug}"]`);
const action = (page: Page, slug: string) => row(page, slug).locator('.plugin-action').textContent();

async function open(platform: Platform, extra = {}) {
  const page = await openPage(site, { email: 'ana@example.com', products, installed, ...extra }, { platform });
  // The list opens from its one folded line.
  await page.locator('.plugins-header').click();
  await row(page, 'tapewarm').waitFor();
  return page;
}

describe('plug-in list', () => {
  for (const [platform, unavailable] of [
    ['windows', 'Not yet for Windows'],
    ['linux', 'Not yet for Linux'],
  ] as const) {
    it(`offers update, reinstall and install (${platform} words)`, async () => {
      const page = await open(platform);
      expect(await page.locator('.plugins-header span').first().textContent()).toBe('Plug-ins · 2 to install');
      expect(await page.locator('.plugin-title').allTextContents()).toEqual(['Tapewarm', 'Halo Reverb', 'Grit', 'Nova']);
      expect(await action(page, 'tapewarm')).toBe('Update to 1.10.0');
      expect(await row(page, 'tapewarm').locator('.muted').textContent()).toBe('Plugin · 1.9.3 installed');
      expect(await action(page, 'halo')).toBe('Installed · 2.0.0Reinstall');
      expect(await row(page, 'halo').locator('.muted').textContent()).toBe('Plugin');
      expect(await action(page, 'grit')).toBe(unavailable);
      expect(await action(page, 'nova')).toBe('Install');
      expect(await page.locator('.plugin-footnote').textContent()).toBe('Plugins install into your plug-in folders. Restart your DAW or rescan.');

      // "Reinstall" shows only under the pointer.
      const reinstall = row(page, 'halo').locator('.reinstall');
      expect(await reinstall.evaluate((e) => getComputedStyle(e).opacity)).toBe('0');
      await row(page, 'halo').hover();
      await expect.poll(() => reinstall.evaluate((e) => getComputedStyle(e).opacity)).toBe('1');
    });

    it(`shows download and install progress (${platform})`, async () => {
      const page = await open(platform, { hold: ['install_plugin'] });
      await page.getByRole('button', { name: 'Install', exact: true }).click();
      expect(await action(page, 'nova')).toBe('Downloading 0%');
      expect(await fake(page, (core) => core.callsOf('install_plugin').map((c) => c.args))).toEqual([{ productId: 'p4', slug: 'nova', title: 'Nova' }]);

      await fake(page, (core) => core.emit('plugin-progress', { slug: 'nova', phase: 'downloading', fraction: 0.456 }));
      await expect.poll(() => action(page, 'nova')).toBe('Downloading 46%');
      expect(await row(page, 'nova').locator('.meter-fill').evaluate((e) => (e as HTMLElement).style.width)).toBe('46%');
      expect(await row(page, 'nova').locator('.plugin-hint').count()).toBe(0);

      await fake(page, (core) => core.emit('plugin-progress', { slug: 'nova', phase: 'installing', fraction: 1 }));
      await expect.poll(() => action(page, 'nova')).toBe('Installing…');
      expect(await row(page, 'nova').locator('.meter-fill').evaluate((e) => (e as HTMLElement).style.width)).toBe('100%');
      const hint = platform === 'windows' ? ['Windows will ask for permission.'] : [];
      expect(await row(page, 'nova').locator('.plugin-hint').allTextContents()).toEqual(hint);

      await fake(page, (core) => core.set({ installed: [...core.installed, { slug: 'nova', version: '0.9' }] }));
      await fake(page, (core) => core.emit('plugin-progress', { slug: 'nova', phase: 'done', fraction: 1 }));
      await expect.poll(() => action(page, 'nova')).toBe('Installed · 0.9Reinstall');
      expect(await row(page, 'nova').locator('.meter').count()).toBe(0);
      await fake(page, (core) => core.release('install_plugin', { value: null }));
    });
  }

  it('shows a refusal under its product until the next attempt', async () => {
    const page = await open('linux', { hold: ['install_plugin'] });
    await page.getByRole('button', { name: 'Update to 1.10.0' }).click();
    await fake(page, (core) => core.release('install_plugin', { error: 'Another plugin is installing. Wait for it to finish.' }));
    await expect.poll(() => row(page, 'tapewarm').locator('.plugin-error').textContent()).toBe('Another plugin is installing. Wait for it to finish.');
    expect(await action(page, 'tapewarm')).toBe('Update to 1.10.0');

    await page.getByRole('button', { name: 'Update to 1.10.0' }).click();
    expect(await row(page, 'tapewarm').locator('.plugin-error').count()).toBe(0);
    await fake(page, (core) => core.release('install_plugin', { error: { unexpected: true } }));
    await expect.poll(() => row(page, 'tapewarm').locator('.plugin-error').textContent()).toBe('Something went wrong.');
  });

  it('a signed-out refusal ends the signed-in screen', async () => {
    const page = await open('linux', { installErrors: { nova: 'This computer was signed out.' } });
    await page.getByRole('button', { name: 'Install', exact: true }).click();
    await expect.poll(() => page.locator('.signed-out .notice').textContent()).toBe('This computer was signed out.');
  });

  it('shows nothing without plug-in products', async () => {
    const page = await openPage(site, { email: 'ana@example.com', products: [products[4]!], installed });
    await expect.poll(() => page.locator('.sync-status').textContent()).toBe('Up to date');
    expect(await page.locator('.plugins').count()).toBe(0);
  });
});
