import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest';
import { fake, openPage, startSite, type Site } from './harness';

const code = {
  userCode: 'KMTV-4QXR',
  verificationUriComplete: 'https://velmora.test/device?code=KMTV-4QXR',
  verificationUri: 'https://velmora.test/device',
  expiresIn: 600,
  interval: 1,
};

let site: Site;
beforeAll(async () => {
  site = await startSite(['linux']);
});
afterEach(async () => site.closePages());
afterAll(async () => site?.close());

describe('sign-in screens', () => {
  it('walks from the signed-out panel through the code to the library', async () => {
    const page = await openPage(site, {
      start: code,
      polls: [{ value: { status: 'pending' } }, { value: { status: 'slowDown' } }, { value: { status: 'signedIn', email: 'ana@example.com' } }],
      hold: ['poll_sign_in'],
    });
    await expect.poll(() => page.locator('h1').textContent()).toBe('Your sounds, on this computer');
    expect(await page.locator('.signed-out p.muted').textContent()).toBe(
      'Sign in with your Velmora account to sync your library and drag sounds into your DAW.',
    );
    expect(await page.locator('footer').textContent()).toBe('Version 0.2.0');
    expect(await page.locator('.notice').count()).toBe(0);

    await page.getByRole('button', { name: 'Sign in' }).click();
    await expect.poll(() => page.locator('h1').textContent()).toBe('Confirm in your browser');
    expect(await page.locator('.code p.muted').first().textContent()).toBe(
      'We opened velmora.com. Check that it shows this code, then click Sign in this computer.',
    );
    expect(await page.locator('.code em').textContent()).toBe('Sign in this computer');
    expect(await page.locator('.user-code').textContent()).toBe('KMTV-4QXR');
    expect(await page.locator('.code p.small').textContent()).toBe("Browser didn't open? Open it again");
    expect(await fake(page, (core) => core.opened)).toEqual([code.verificationUriComplete]);

    await page.getByText('Open it again').click();
    expect(await fake(page, (core) => core.opened)).toEqual([code.verificationUriComplete, code.verificationUriComplete]);

    // Polls go one at a time: the next waits for the answer of the one before. The window, put away
    // while the user confirms in the browser, comes back only once the sign-in is confirmed.
    for (const n of [1, 2, 3]) {
      await expect.poll(() => fake(page, (core) => core.heldCount('poll_sign_in'))).toBe(1);
      expect(await fake(page, (core) => core.callsOf('poll_sign_in').length)).toBe(n);
      expect(await fake(page, (core) => core.windowRequests)).toEqual([]);
      const answer = n === 3 ? { status: 'signedIn', email: 'ana@example.com' } : { status: 'pending' };
      await fake(page, (core, a) => core.release('poll_sign_in', { value: a }), answer);
    }
    await expect.poll(() => page.locator('.account').textContent()).toBe('Signed in as ana@example.com · Sign out');
    expect(await fake(page, (core) => core.windowRequests)).toEqual(['show']);
  });

  it.each([
    ['denied', { value: { status: 'denied' } }, 'Sign-in was cancelled in the browser.'],
    ['expired', { value: { status: 'expired' } }, 'The code expired. Sign in again for a new one.'],
    ['a rejected poll', { error: 'This computer was signed out.' }, 'This computer was signed out.'],
    ['a non-text rejection', { error: { code: 7 } }, 'Something went wrong.'],
  ])('returns to the signed-out panel on %s', async (_name, answer, message) => {
    const page = await openPage(site, { start: code, polls: [answer] });
    await page.getByRole('button', { name: 'Sign in' }).click();
    await expect.poll(() => page.locator('.signed-out .notice').textContent()).toBe(message);
    expect(await page.locator('h1').textContent()).toBe('Your sounds, on this computer');
    expect(await fake(page, (core) => core.windowRequests)).toEqual([]);
  });

  it('shows a failed start above the button', async () => {
    const page = await openPage(site, { startError: "Can't reach Velmora. Check your internet connection." });
    await page.getByRole('button', { name: 'Sign in' }).click();
    await expect.poll(() => page.locator('.signed-out .notice').textContent()).toBe("Can't reach Velmora. Check your internet connection.");
    const noticeBox = await page.locator('.signed-out .notice').boundingBox();
    const buttonBox = await page.getByRole('button', { name: 'Sign in' }).boundingBox();
    expect(noticeBox!.y).toBeLessThan(buttonBox!.y);
  });

  it('falls back to the signed-out panel when the browser cannot be opened', async () => {
    const page = await openPage(site, { start: code, openUrlError: 'No browser is set up.', hold: ['poll_sign_in'] });
    await page.getByRole('button', { name: 'Sign in' }).click();
    await expect.poll(() => page.locator('.signed-out .notice').textContent()).toBe('No browser is set up.');
  });

  // The core hands on only web addresses: a file:, javascript: or C:\\ address arrives empty.
  it.each([
    ['the page to type it in', code.verificationUri, `Velmora sent no web address to open. Go to ${code.verificationUri} in your browser, enter this code, then click Sign in this computer.`],
    ['no page at all', '', 'Velmora sent no web address to open. Go to velmora.com in your browser, enter this code, then click Sign in this computer.'],
  ])('without a web address to open, says where to type the code: %s', async (_name, byHand, text) => {
    const page = await openPage(site, {
      start: { ...code, verificationUriComplete: '', verificationUri: byHand },
      polls: [{ value: { status: 'pending' } }, { value: { status: 'signedIn', email: 'ana@example.com' } }],
    });
    await page.getByRole('button', { name: 'Sign in' }).click();
    await expect.poll(() => page.locator('.code .by-hand').textContent()).toBe(text);
    expect(await page.locator('.user-code').textContent()).toBe('KMTV-4QXR');
    expect(await page.getByText('Open it again').count()).toBe(0);
    expect(await fake(page, (core) => core.callsOf('openUrl').length)).toBe(0);
    if (byHand) {
      await page.locator('.code .by-hand a').click();
      expect(await fake(page, (core) => core.opened)).toEqual([byHand]);
    }
    // The code still signs the computer in.
    await expect.poll(() => page.locator('.account').textContent()).toBe('Signed in as ana@example.com · Sign out');
  });

  it('stops polling when the code expires, whatever interval it was given', async () => {
    const page = await openPage(site, { start: { ...code, expiresIn: 1, interval: 18446744073709551615 }, polls: [{ value: { status: 'pending' } }] });
    await page.getByRole('button', { name: 'Sign in' }).click();
    await expect.poll(() => page.locator('.signed-out .notice').textContent()).toBe('The code expired. Sign in again for a new one.');
    expect(await fake(page, (core) => core.callsOf('poll_sign_in').length)).toBe(0);
  });

  it('cancel wins over a poll in flight', async () => {
    const page = await openPage(site, { start: code, hold: ['poll_sign_in'] });
    await page.getByRole('button', { name: 'Sign in' }).click();
    await expect.poll(() => fake(page, (core) => core.heldCount('poll_sign_in'))).toBe(1);
    await page.getByRole('button', { name: 'Cancel' }).click();
    await expect.poll(() => page.locator('h1').textContent()).toBe('Your sounds, on this computer');
    expect(await fake(page, (core) => core.callsOf('cancel_sign_in').length)).toBe(1);
    await fake(page, (core) => core.release('poll_sign_in', { value: { status: 'signedIn', email: 'late@example.com' } }));
    await page.waitForTimeout(100);
    expect(await page.locator('h1').textContent()).toBe('Your sounds, on this computer');
    expect(await page.locator('.signed-out .notice').count()).toBe(0);
    expect(await fake(page, (core) => core.callsOf('poll_sign_in').length)).toBe(1);
  });

  it('starts in the library when signed in, and in the signed-out panel with the error when the check fails', async () => {
    const signedIn = await openPage(site, { email: 'ana@example.com' });
    await expect.poll(() => signedIn.locator('.account').textContent()).toBe('Signed in as ana@example.com · Sign out');
    const failed = await openPage(site, { authError: "Can't reach Velmora. Check your internet connection." });
    await expect.poll(() => failed.locator('.notice').textContent()).toBe("Can't reach Velmora. Check your internet connection.");
  });

  it('signs out through the link', async () => {
    const page = await openPage(site, { email: 'ana@example.com' });
    await page.getByText('Sign out').click();
    await expect.poll(() => page.locator('h1').textContent()).toBe('Your sounds, on this computer');
    expect(await page.locator('.signed-out .notice').count()).toBe(0);
    expect(await fake(page, (core) => core.callsOf('sign_out').length)).toBe(1);
  });
});

describe('frame', () => {
  it('lets "You have the latest version." pass after a few seconds; a notice to act on stays', async () => {
    const page = await openPage(site, {}, { clock: true });
    await expect.poll(() => page.locator('h1').textContent()).toBe('Your sounds, on this computer');
    await fake(page, (core) => core.emit('update-checked', false));
    await expect.poll(() => page.locator('.frame > .notice').textContent()).toBe('You have the latest version.');
    await page.clock.runFor(4_000);
    expect(await page.locator('.frame > .notice').count()).toBe(1);
    await page.clock.runFor(1_100);
    await expect.poll(() => page.locator('.frame > .notice').count()).toBe(0);

    const elsewhere = 'Version 0.3.0 is available. Download it from the Velmora website to update.';
    await fake(page, (core, text) => core.emit('update-checked', text), elsewhere);
    await expect.poll(() => page.locator('.frame > .notice').textContent()).toBe(elsewhere);
    await page.clock.runFor(60_000);
    expect(await page.locator('.frame > .notice').textContent()).toBe(elsewhere);
  });

  it('shows the update notice and lets the ready banner hide it', async () => {
    const page = await openPage(site, {});
    await expect.poll(() => page.locator('h1').textContent()).toBe('Your sounds, on this computer');
    await fake(page, (core) => core.emit('update-checked', true));
    expect(await page.locator('.frame > .notice').count()).toBe(0);
    await fake(page, (core) => core.emit('update-checked', false));
    await expect.poll(() => page.locator('.frame > .notice').textContent()).toBe('You have the latest version.');
    // A copy that cannot update itself is told how to update instead, in the core's words.
    const elsewhere = 'Version 0.3.0 is available. Download it from the Velmora website to update.';
    await fake(page, (core, text) => core.emit('update-checked', text), elsewhere);
    await expect.poll(() => page.locator('.frame > .notice').textContent()).toBe(elsewhere);
    await fake(page, (core) => core.emit('update-ready', '0.3.0'));
    await expect.poll(() => page.locator('.update-banner span').textContent()).toBe('Version 0.3.0 is ready.');
    expect(await page.locator('.frame > .notice').count()).toBe(0);
    await page.getByRole('button', { name: 'Restart to update' }).click();
    await expect.poll(() => fake(page, (core) => core.callsOf('restart').length)).toBe(1);
    expect(await page.locator('.restart-error').count()).toBe(0);

    // The new version could not be started: the system's text under the banner, which stays.
    await fake(page, (core) => core.set({ restartError: 'No such file or directory (os error 2)' }));
    await page.getByRole('button', { name: 'Restart to update' }).click();
    await expect.poll(() => page.locator('.restart-error').textContent()).toBe('No such file or directory (os error 2)');
    expect(await page.locator('.update-banner span').textContent()).toBe('Version 0.3.0 is ready.');
  });

  it('reads "Version " alone when the version is unknown', async () => {
    const page = await openPage(site, { hold: ['app_version'] });
    await expect.poll(() => page.locator('h1').textContent()).toBe('Your sounds, on this computer');
    await fake(page, (core) => core.release('app_version', { error: 'no' }));
    expect(await page.locator('footer').textContent()).toBe('Version ');
  });
});

describe('demo', () => {
  it('signs in and fetches the demo packs, as `npm run dev` shows them', async () => {
    const context = await site.browser.newContext({ viewport: { width: 400, height: 580 } });
    const page = await context.newPage();
    await page.goto(site.urls.linux);
    await page.getByRole('button', { name: 'Sign in' }).click();
    await page.locator('.user-code').waitFor();
    await page.locator('.account').waitFor({ timeout: 15_000 });
    await expect.poll(() => page.locator('.sync-status').textContent(), { timeout: 20_000 }).toBe('160 downloaded');
    await expect.poll(() => page.locator('.pack-header').count()).toBe(4);
    expect(await page.locator('.plugin-row').count()).toBe(3);
  });
});
