import { mkdirSync } from 'node:fs';
import { afterAll, afterEach, beforeAll, expect, it } from 'vitest';
import { generateFiles, kDemoProducts } from '../../src/fake_library';
import { fake, openPage, startSite, type Site } from './harness';

// Pictures of the main screens in both themes, for a person to look at; nothing is compared.
const outDir = process.env.PORVIK_SHOTS_DIR || '/tmp/porvik-shots';

let site: Site;
beforeAll(async () => {
  mkdirSync(outDir, { recursive: true });
  site = await startSite(['linux', 'windows']);
});
afterEach(async () => site.closePages());
afterAll(async () => site?.close());

const library = {
  email: 'ana@example.com',
  folder: '/home/ana/Music/Velmora',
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
  syncResult: { downloaded: 3, upToDate: 133, removed: 0, failed: ['kick_09.wav: The file did not match its checksum.'], kept: [] },
};

it('a long row and a start without the service', async () => {
  const long = {
    ...library.files[0]!,
    name: 'Analog Dreams Extended Warm Rhodes Chord Progression With Tape Saturation 03',
    packCode: 'VELMORA-SIGNATURE-COLLECTION-VOLUME-SEVEN-EXPANDED',
    instrument: 'Electric Piano and Vintage Keyboards',
  };
  const rows = await openPage(site, { ...library, files: [long, ...library.files.slice(1)] });
  await rows.getByPlaceholder('Search sounds').fill('analog');
  await rows.locator('.sound-row').first().scrollIntoViewIfNeeded();
  await rows.screenshot({ path: `${outDir}/long-row.png` });
  const offline = await openPage(site, { ...library, knownEmail: library.email, authError: "Can't reach Velmora. Check your internet connection.", syncError: "Can't reach Velmora. Check your internet connection." });
  await offline.locator('.sync-status.offline').waitFor();
  await offline.screenshot({ path: `${outDir}/offline-start.png` });
  const matched = await openPage(site, { ...library, project: { bpm: 124, key: 'F minor', match: true } });
  await matched.getByRole('button', { name: /LOFI-KEYS/ }).click();
  await matched.locator('.sound-row').first().waitFor();
  await matched.evaluate(() => window.scrollTo(0, 420));
  await matched.mouse.move(0, 0);
  await matched.screenshot({ path: `${outDir}/matched-rows.png` });
  const asked = await openPage(site, { ...library, askStartAtLogin: true });
  await asked.locator('.login-question').waitFor();
  await asked.screenshot({ path: `${outDir}/start-at-login-question.png` });
});

for (const scheme of ['light', 'dark'] as const) {
  it(`screens in ${scheme}`, async () => {
    const signedOut = await openPage(site, {}, { colorScheme: scheme });
    await signedOut.getByRole('button', { name: 'Sign in' }).waitFor();
    await signedOut.screenshot({ path: `${outDir}/signed-out-${scheme}.png` });

    const code = await openPage(site, { hold: ['poll_sign_in'] }, { colorScheme: scheme });
    await code.getByRole('button', { name: 'Sign in' }).click();
    await code.locator('.user-code').waitFor();
    await code.screenshot({ path: `${outDir}/code-${scheme}.png` });

    const lib = await openPage(site, library, { colorScheme: scheme, platform: 'windows' });
    await expect.poll(() => lib.locator('.sync-status').textContent()).toBe('3 downloaded · 1 failed');
    await lib.screenshot({ path: `${outDir}/library-${scheme}.png` });
    await lib.getByRole('button', { name: /LOFI-KEYS/ }).click();
    await lib.locator('.sound-row').nth(1).getByRole('button').click();
    await lib.locator('.sound-row.playing').waitFor();
    // Auditioning with the keyboard: the next sound is selected and plays.
    await lib.keyboard.press('ArrowDown');
    await lib.locator('.sound-row.playing.selected').waitFor();
    await lib.locator('.sound-row svg.wave').first().waitFor();
    await lib.evaluate(() => window.scrollTo(0, 420));
    await lib.mouse.move(0, 0);
    await lib.screenshot({ path: `${outDir}/library-scrolled-${scheme}.png` });
    await lib.getByRole('button', { name: 'MIDI', exact: true }).click();
    await lib.locator('.sound-row svg.roll').first().waitFor();
    await lib.evaluate(() => window.scrollTo(0, 420));
    await lib.screenshot({ path: `${outDir}/midi-rolls-${scheme}.png` });

    // A library larger than its disk: the space line, the banner, the pack list open with a question.
    const packs = ['DUSK', 'LOFI-KEYS', 'NEON-DRUMS'].map((code) => ({ code, files: 1200, bytes: 4_800_000_000, localFiles: 0, localBytes: 0, keep: true }));
    const full = await openPage(
      site,
      { ...library, packs: [...packs, { code: 'VHS-CHORDS', files: 3400, bytes: 12_400_000_000, localFiles: 0, localBytes: 0, keep: false }], freeBytes: 3_100_000_000, syncResult: { ...library.syncResult, room: { neededBytes: 12_400_000_000, freeBytes: 3_100_000_000 } } },
      { colorScheme: scheme, platform: 'windows' },
    );
    await full.locator('.room-banner').waitFor();
    await full.mouse.move(0, 0);
    await full.screenshot({ path: `${outDir}/space-${scheme}.png` });
    await full.getByText('Keep fewer packs').click();
    await full.getByRole('switch', { name: 'Keep on this computer: LOFI-KEYS' }).click();
    await full.locator('.pack-confirm').waitFor();
    await full.mouse.move(0, 0);
    await full.screenshot({ path: `${outDir}/packs-${scheme}.png` });

    const held = await openPage(
      site,
      { ...library, pickFolder: 'D:\\Sounds\\Velmora', hold: ['move_library'], syncResult: { ...library.syncResult, held: { files: 3000, bytes: 3_100_000_000 } } },
      { colorScheme: scheme, platform: 'windows' },
    );
    await held.locator('.held-question').waitFor();
    await held.getByText('Change…').click();
    await held.locator('.folder-choice').waitFor();
    await held.mouse.move(0, 0);
    await held.screenshot({ path: `${outDir}/move-choice-${scheme}.png` });
    await held.getByRole('button', { name: 'Move', exact: true }).click();
    await fake(held, (core) => core.emit('move-progress', { filesDone: 1200, filesTotal: 3000, bytesDone: 1_200_000_000, bytesTotal: 3_100_000_000 }));
    await held.locator('.sync-bar .stop-move').waitFor();
    await held.screenshot({ path: `${outDir}/moving-${scheme}.png` });

    const busy = await openPage(site, { ...library, hold: ['sync_now', 'install_plugin'] }, { colorScheme: scheme, platform: 'windows', height: 1000 });
    await busy.getByRole('button', { name: 'Syncing…' }).waitFor();
    await fake(busy, (core) => core.emit('sync-progress', { filesDone: 2, filesTotal: 5, bytesDone: 2_500_000, bytesTotal: 12_000_000 }));
    await busy.locator('.plugins-header').click();
    await busy.getByRole('button', { name: 'Update to 1.10.0' }).click();
    await fake(busy, (core) => core.emit('plugin-progress', { slug: 'tapewarm', phase: 'installing', fraction: 1 }));
    await fake(busy, (core) => core.emit('update-ready', '0.3.0'));
    await busy.locator('.search').fill('warm');
    await busy.getByRole('button', { name: 'Loop', exact: true }).click();
    await busy.getByPlaceholder('BPM from').fill('80');
    await busy.mouse.move(0, 0);
    await busy.screenshot({ path: `${outDir}/busy-${scheme}.png` });
  });
}
