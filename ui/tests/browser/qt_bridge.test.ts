import type { Page } from 'playwright-core';
import { afterAll, afterEach, beforeAll, expect, it } from 'vitest';
import { startSite, type Site } from './harness';

// The page as the program loads it: a `porvik` object on a web channel, here played by a stand-in
// QWebChannel that records the slots called and lets the test send the signals.

let site: Site;
beforeAll(async () => {
  site = await startSite(['linux']);
});
afterEach(async () => site.closePages());
afterAll(async () => site?.close());

interface Shell {
  calls: unknown[][];
  answer(callId: number, ok: boolean, json: string): void;
  event(name: string, json: string): void;
}

async function openInShell(): Promise<Page> {
  const context = await site.browser.newContext({ viewport: { width: 400, height: 580 } });
  await context.addInitScript(() => {
    const handlers: Record<string, ((...a: unknown[]) => void)[]> = { answered: [], eventSent: [] };
    const calls: unknown[][] = [];
    const signal = (name: string) => ({ connect: (h: (...a: unknown[]) => void) => handlers[name]!.push(h) });
    const porvik = {
      invoke: (...a: unknown[]) => calls.push(['invoke', ...a]),
      openUrl: (...a: unknown[]) => calls.push(['openUrl', ...a]),
      revealPath: (...a: unknown[]) => calls.push(['revealPath', ...a]),
      pickFolder: (...a: unknown[]) => calls.push(['pickFolder', ...a]),
      startDrag: (...a: unknown[]) => calls.push(['startDrag', ...a]),
      answered: signal('answered'),
      eventSent: signal('eventSent'),
    };
    const w = window as unknown as Record<string, unknown>;
    w.qt = { webChannelTransport: {} };
    w.QWebChannel = class {
      constructor(_t: unknown, ready: (c: unknown) => void) {
        setTimeout(() => ready({ objects: { porvik } }), 0);
      }
    };
    w.__shell = {
      calls,
      answer: (id: number, ok: boolean, json: string) => handlers.answered!.forEach((h) => h(id, ok, json)),
      event: (name: string, json: string) => handlers.eventSent!.forEach((h) => h(name, json)),
    } satisfies Shell;
  });
  const page = await context.newPage();
  await page.goto(site.urls.linux);
  return page;
}

const shell = <T>(page: Page, fn: string): Promise<T> => page.evaluate(`(() => { const shell = window.__shell; ${fn} })()`) as Promise<T>;
const invokes = (page: Page) => shell<unknown[][]>(page, `return shell.calls.filter((c) => c[0] === 'invoke');`);

it('invokes commands by call id, shows answers and rejections, and delivers events', async () => {
  const page = await openInShell();
  await expect.poll(async () => (await invokes(page)).length).toBe(2);
  const [version, auth] = await invokes(page);
  expect(version!.slice(2)).toEqual(['app_version', '{}']);
  expect(auth!.slice(2)).toEqual(['auth_status', '{}']);
  expect(version![1]).not.toBe(auth![1]);

  await shell(page, `shell.answer(${version![1]}, true, '"0.2.0"'); shell.answer(${auth![1]}, false, ${JSON.stringify(JSON.stringify("Can't reach Velmora. Check your internet connection."))});`);
  // Unreachable: the page asks for the account last seen here; with none it is signed out.
  await expect.poll(async () => (await invokes(page)).length).toBe(3);
  const known = (await invokes(page))[2]!;
  expect(known.slice(2)).toEqual(['known_account', '{}']);
  await shell(page, `shell.answer(${known[1]}, true, 'null');`);
  await expect.poll(() => page.locator('footer').textContent()).toBe('Version 0.2.0');
  await expect.poll(() => page.locator('.signed-out .notice').textContent()).toBe("Can't reach Velmora. Check your internet connection.");

  await shell(page, `shell.event('update-checked', 'false'); shell.event('sync-progress', '{"filesDone":1}');`);
  await expect.poll(() => page.locator('.frame > .notice').textContent()).toBe('You have the latest version.');

  // A start whose answer is not JSON is a failure of its own: the generic text.
  await page.getByRole('button', { name: 'Sign in' }).click();
  await expect.poll(async () => (await invokes(page)).length).toBe(4);
  const start = (await invokes(page))[3]!;
  expect(start.slice(2)).toEqual(['start_sign_in', '{}']);
  await shell(page, `shell.answer(${start[1]}, true, 'not json');`);
  await expect.poll(() => page.locator('.signed-out .notice').textContent()).toBe('Something went wrong.');

  // A real start: the code shows and the browser is asked to open the page.
  await page.getByRole('button', { name: 'Sign in' }).click();
  await expect.poll(async () => (await invokes(page)).length).toBe(5);
  const next = (await invokes(page))[4]!;
  await shell(
    page,
    `shell.answer(${next[1]}, true, JSON.stringify({ userCode: 'AB12-CD34', verificationUriComplete: 'https://velmora.test/d?c=AB12', expiresIn: 600, interval: 5 }));`,
  );
  await expect.poll(() => page.locator('.user-code').textContent()).toBe('AB12-CD34');
  const opens = await shell<unknown[][]>(page, `return shell.calls.filter((c) => c[0] === 'openUrl');`);
  expect(opens).toEqual([['openUrl', expect.any(Number), 'https://velmora.test/d?c=AB12']]);

  // The browser could not be opened: the shell's answer carries the system's text to the signed-out panel.
  const why = "xdg-open: no method available for opening 'https://velmora.test/d?c=AB12'";
  await shell(page, `shell.answer(${opens[0]![1]}, false, ${JSON.stringify(JSON.stringify(why))});`);
  await expect.poll(() => page.locator('.signed-out .notice').textContent()).toBe(why);
});

it('sends the library screen\'s shell operations with the channel\'s argument shapes', async () => {
  const page = await openInShell();
  await expect.poll(async () => (await invokes(page)).length).toBe(2);
  const answer = async (name: string, json: string) => {
    await expect.poll(async () => (await invokes(page)).some((c) => c[2] === name)).toBe(true);
    const call = (await invokes(page)).filter((c) => c[2] === name).pop()!;
    await shell(page, `shell.answer(${call[1]}, true, ${JSON.stringify(json)});`);
  };
  await answer('auth_status', '"ana@example.com"');
  await answer('sync_settings', '{"folder":"/home/ana/Music/Velmora"}');
  await answer('drag_icon', '"/home/ana/.cache/com.velmora.porvik/drag-icon.png"');
  const file = { sampleId: 's1', packCode: 'DUSK', path: 'a b.wav', name: 'a b', type: 'LOOP', instrument: 'Keys', bpm: 90, key: null, bars: 4, bytes: 10, sha256: '', localPath: '/home/ana/Music/Velmora/DUSK/a b.wav' };
  await answer('local_files', JSON.stringify([file]));
  await answer('installed_plugins', '[]');
  await answer('library', '{"products":[]}');
  await answer('sync_now', '{"downloaded":1,"upToDate":0,"removed":0,"failed":[]}');
  await expect.poll(() => page.locator('.sync-status').textContent()).toBe('1 downloaded');

  await page.getByText('Show in Files').click();
  await page.getByRole('button', { name: /DUSK/ }).click();
  await page.locator('.sound-row .sound-name').dispatchEvent('mousedown', { button: 0 });
  await page.getByText('Change…').click();
  await expect.poll(() => shell(page, `return shell.calls.filter((c) => c[0] !== 'invoke');`)).toEqual([
    ['revealPath', '/home/ana/Music/Velmora'],
    ['startDrag', expect.any(Number), '["/home/ana/Music/Velmora/DUSK/a b.wav"]', '/home/ana/.cache/com.velmora.porvik/drag-icon.png'],
    ['pickFolder', expect.any(Number)],
  ]);
  const pick = (await shell<unknown[][]>(page, `return shell.calls.filter((c) => c[0] === 'pickFolder');`))[0]!;
  await shell(page, `shell.answer(${pick[1]}, true, '"/media/sounds"');`);
  // With sounds here the page asks first; downloading again is the folder change of old.
  await page.getByRole('button', { name: 'Download again' }).click();
  await expect.poll(async () => (await invokes(page)).some((c) => c[2] === 'set_sync_folder')).toBe(true);
  expect((await invokes(page)).find((c) => c[2] === 'set_sync_folder')!.slice(2)).toEqual(['set_sync_folder', '{"folder":"/media/sounds"}']);

  // A drag that could not begin: its text in the sync bar.
  const drag = (await shell<unknown[][]>(page, `return shell.calls.filter((c) => c[0] === 'startDrag');`))[0]!;
  await shell(page, `shell.answer(${drag[1]}, false, '"Another drag is still under way."');`);
  await expect.poll(() => page.locator('.sync-status').textContent()).toBe('Another drag is still under way.');

  await page.getByRole('button', { name: 'Play a b' }).click();
  expect(await page.locator('audio').evaluate((a: HTMLAudioElement) => a.src)).toBe('porvik-file://localhost/home/ana/Music/Velmora/DUSK/a%20b.wav');

  // Moving instead: the folder as the argument, and Stop without one.
  await answer('sync_now', '{"downloaded":0,"upToDate":1,"removed":0,"failed":[]}');
  await expect.poll(() => page.locator('.sync-bar button').isDisabled()).toBe(false);
  await page.getByText('Change…').click();
  await expect.poll(async () => (await shell<unknown[][]>(page, `return shell.calls.filter((c) => c[0] === 'pickFolder');`)).length).toBe(2);
  const second = (await shell<unknown[][]>(page, `return shell.calls.filter((c) => c[0] === 'pickFolder');`))[1]!;
  await shell(page, `shell.answer(${second[1]}, true, '"/mnt/big/Velmora"');`);
  await page.getByRole('button', { name: 'Move', exact: true }).click();
  await page.locator('.sync-bar .stop-move').click();
  await expect.poll(async () => (await invokes(page)).filter((c) => c[2] === 'move_library' || c[2] === 'cancel_move').map((c) => c.slice(2))).toEqual([
    ['move_library', '{"folder":"/mnt/big/Velmora"}'],
    ['cancel_move', '{}'],
  ]);
});
