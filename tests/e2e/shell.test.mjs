// The desktop program end to end: its tray icon, its pop-over window, the bridge and the local-file
// protocol, on a virtual display with a tray host (scripts/with-test-env).
import assert from 'node:assert/strict';
import { copyFileSync, mkdirSync, readdirSync, readFileSync, rmSync, symlinkSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { afterEach, beforeEach, test } from 'node:test';

import { TempProfile, closePage, connectPage, evaluate, eventsSeen, invoke, invokeWithoutAnswer, kProgram, launch } from './lib/app.mjs';
import { waitFor, delay } from './lib/wait.mjs';
import { toneWav } from './lib/wav.mjs';
import {
  centreOf, chooseFromTrayMenu, click, ctrlWheel, focusWindow, focusedWindow, isViewable, key, programWindows, screenSize, windowTree,
} from './lib/x11.mjs';

let profile;
let app;
let page;
let strays; // processes the test did not start itself (a restarted program)

beforeEach(() => {
  profile = new TempProfile();
  strays = [];
});

afterEach(async () => {
  await closePage(page);
  await app?.stop();
  for (const pid of strays) {
    try {
      process.kill(pid, 'SIGKILL');
    } catch {}
  }
  page = null;
  app = null;
  profile.remove();
});

async function mainWindow() {
  return waitFor('the window "main"', async () => (await programWindows(app.pid)).main);
}

async function trayIcon() {
  return waitFor('the tray icon', async () => (await programWindows(app.pid)).tray);
}

async function waitShown(shown) {
  const { id } = await mainWindow();
  await waitFor(`the window to be ${shown ? 'shown' : 'hidden'}`, async () => (await isViewable(id)) === shown);
}

// Where the window belongs: centred on the icon, just above it, kept on the screen.
function expectedPlace(icon, screen) {
  let x = icon.x + Math.trunc(icon.width / 2) - 200;
  let y = icon.y - 580;
  if (y < 0) y = icon.y + icon.height;
  x = x < 0 ? 0 : x + 400 > screen.width ? screen.width - 400 : x;
  y = y < 0 ? 0 : y + 580 > screen.height ? screen.height - 580 : y;
  return { x, y };
}

async function waitPlacedAtIcon(icon) {
  const expected = expectedPlace(icon, await screenSize());
  const placed = await waitFor('the window at its place over the icon', async () => {
    const { main } = await programWindows(app.pid);
    return main && main.x === expected.x && main.y === expected.y ? main : null;
  }, { timeout: 5000 }).catch(async () => (await programWindows(app.pid)).main);
  assert.deepEqual({ x: placed.x, y: placed.y }, expected, `icon at ${JSON.stringify(icon)}`);
}

test('the window shows by itself after start-up at the tray icon, and the icon toggles it into place', async () => {
  app = await launch(profile);
  await trayIcon();
  await waitShown(true);
  const shownAfter = Date.now() - app.startedAt;
  assert.ok(shownAfter >= 400, `shown ${shownAfter} ms after start, before the first-show wait`);
  console.log(`window shown ${shownAfter} ms after the program started`);
  // No click has told the program where its icon is: it asked the tray.
  await waitPlacedAtIcon(await trayIcon());

  // Where the icon is now: the tray host lays its icons out again as others come and go.
  const icon = await trayIcon();
  const at = centreOf(icon);
  await click(at.x, at.y);
  await waitShown(false);

  await delay(400); // the next click is a new one, not the one that hid the window
  await click(at.x, at.y);
  await waitShown(true);
  await waitPlacedAtIcon(icon);
  assert.equal(app.exit, null);
});

async function waitFocused() {
  const { id } = await mainWindow();
  await waitFor('the window to have the keyboard focus', async () => {
    const focused = await focusedWindow();
    const tree = await windowTree();
    const win = tree.find((w) => w.id === focused);
    return focused === id || (win && win.ancestors.some((a) => a.id === id));
  });
}

test('losing the focus hides the window, and the tray icon brings it back', async () => {
  app = await launch(profile);
  await trayIcon();
  await waitShown(true);
  await waitFocused();
  const host = (await windowTree()).find((w) => w.instance === 'panel' && w.className === 'trayer');
  await focusWindow(host.id);
  await waitShown(false);
  assert.equal(app.exit, null);

  await delay(400); // past the debounce that swallows the click which took the focus
  const at = centreOf(await trayIcon());
  await click(at.x, at.y);
  await waitShown(true);
});

test('confirm and alert are message boxes of the program, and the window stays up under them', async () => {
  app = await launch(profile);
  await trayIcon();
  await waitShown(true);
  await waitFocused();
  page = await connectPage(app);
  const { id } = await mainWindow();
  const boxOpen = async () => {
    const { own } = await programWindows(app.pid);
    for (const w of own) {
      if (w.id !== id && w.name === 'Velmora Porvik' && (await isViewable(w.id))) return w;
    }
    return null;
  };
  for (const [keyName, answer] of [['Return', true], ['Escape', false]]) {
    await evaluate(page, `window.__answer = undefined; setTimeout(() => { window.__answer = confirm('Move the library?'); }, 0)`);
    await waitFor('the confirm box', boxOpen);
    assert.equal(await isViewable(id), true, 'the window stays while its dialog is open');
    await key(keyName);
    assert.equal(await waitFor('the answer', async () => {
      const a = await evaluate(page, 'window.__answer');
      return a === undefined ? null : { a };
    }).then((r) => r.a), answer, keyName);
  }
  await evaluate(page, `setTimeout(() => { alert('Done.'); window.__alerted = true; }, 0)`);
  await waitFor('the alert box', boxOpen);
  await key('Return');
  await waitFor('the alert to close', () => evaluate(page, 'window.__alerted === true'));
  assert.equal(await isViewable(id), true);
});

for (const keys of ['alt+F4', 'Escape']) {
  test(`${keys} hides the window and the program lives on`, async () => {
    app = await launch(profile);
    await trayIcon();
    await waitShown(true);
    await waitFocused();
    if (keys === 'Escape') {
      // Escape is the page's: it is heard once the page has loaded, which a busy machine may take a while to do.
      page = await connectPage(app);
      await waitFor('the page', () => evaluate(page, `document.querySelector('.frame') !== null`));
    }
    await key(keys);
    await waitShown(false);

    // Still running, with its icon, and the icon still brings the window back.
    assert.equal(app.exit, null);
    const icon = await trayIcon();
    await delay(400);
    const at = centreOf(icon);
    await click(at.x, at.y);
    await waitShown(true);
    assert.equal(app.exit, null);
  });
}

test('Ctrl + wheel and Ctrl + plus or minus leave the page at its size', async () => {
  app = await launch(profile);
  await trayIcon();
  await waitShown(true);
  await waitFocused();
  page = await connectPage(app);
  const size = () => evaluate(page, '({ width: window.innerWidth, ratio: window.devicePixelRatio })');
  assert.deepEqual(await size(), { width: 400, ratio: 1 });

  const at = centreOf((await programWindows(app.pid)).main);
  await ctrlWheel(at.x, at.y, 4);
  await key('ctrl+plus', 'ctrl+equal', 'ctrl+KP_Add');
  await delay(300);
  assert.deepEqual(await size(), { width: 400, ratio: 1 });
  await ctrlWheel(at.x, at.y, 5);
  await key('ctrl+minus', 'ctrl+KP_Subtract');
  await delay(300);
  assert.deepEqual(await size(), { width: 400, ratio: 1 });
  assert.equal(await isViewable((await mainWindow()).id), true);
});

test('the tray menu quits the program with exit code 0 and takes the icon away', async () => {
  app = await launch(profile);
  const icon = await trayIcon();
  await waitShown(true);
  await chooseFromTrayMenu(app.pid, icon, ['Up', 'Return']); // the last entry, "Quit Velmora Porvik"
  const result = await waitFor('the program to end', () => app.exit);
  assert.deepEqual(result, { code: 0, signal: null });
  const tree = await windowTree();
  assert.equal(tree.find((w) => w.id === icon.id), undefined, 'the tray icon is gone');
});

test('the tray menu asks the page to sync and reports an update check', async () => {
  app = await launch(profile);
  const icon = await trayIcon();
  page = await connectPage(app);
  await invoke(page, 'app_version'); // opens the test's channel, which listens for events
  await chooseFromTrayMenu(app.pid, icon, ['Down', 'Down', 'Return']); // "Sync now"
  await waitFor('sync-request', async () => (await eventsSeen(page)).some((e) => e.name === 'sync-request'));
  await delay(400);
  await chooseFromTrayMenu(app.pid, icon, ['Down', 'Down', 'Down', 'Return']); // "Check for updates…"
  await waitFor('update-checked', async () => (await eventsSeen(page)).some((e) => e.name === 'update-checked'));
  assert.deepEqual(await eventsSeen(page), [
    { name: 'sync-request', payload: null },
    { name: 'update-checked', payload: false },
  ]);
});

function processesWithArgument(argument) {
  const found = [];
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const argv = readFileSync(`/proc/${entry}/cmdline`).toString().split('\0');
      if (argv.includes(argument)) found.push({ pid: Number(entry), argv: argv.slice(0, -1) });
    } catch {}
  }
  return found;
}

test('restart starts the program again with the same arguments and ends this one with code 0', async () => {
  const marker = `--porvik-e2e-${process.pid}-${Date.now()}`;
  app = await launch(profile, { args: [marker, 'two words'] });
  await trayIcon();
  page = await connectPage(app);
  await invoke(page, 'app_version');
  // The old icon goes before the new process starts: never two icons in the tray.
  let mostIcons = 0;
  let watching = true;
  const watcher = (async () => {
    while (watching) {
      const ours = await Promise.all(processesWithArgument(marker).map((p) => programWindows(p.pid)));
      mostIcons = Math.max(mostIcons, ours.filter((w) => w.tray).length);
      await delay(20);
    }
  })();
  invokeWithoutAnswer(page, 'restart');
  assert.deepEqual(await waitFor('the program to end', () => app.exit), { code: 0, signal: null });
  const successor = await waitFor('the program to start again', () =>
    processesWithArgument(marker).find((p) => p.pid !== app.pid && path.basename(p.argv[0]) === 'velmora-porvik'));
  strays.push(successor.pid);
  await waitFor('the new icon', async () => (await programWindows(successor.pid)).tray);
  watching = false;
  await watcher;
  assert.equal(mostIcons, 1, 'one icon at a time');
  assert.deepEqual(successor.argv.slice(1), [marker, 'two words']);
  await waitFor('the new window', async () => {
    const { main } = await programWindows(successor.pid);
    return main && (await isViewable(main.id));
  });
});

test('a restart whose new process cannot start answers the system\'s text and the program runs on with its icon', async () => {
  // A copy of the program that is gone from disk by the time it restarts.
  const copy = path.join(profile.root, 'velmora-porvik');
  copyFileSync(kProgram, copy);
  app = await launch(profile, { program: copy });
  await trayIcon();
  page = await connectPage(app);
  rmSync(copy);
  const answer = await invoke(page, 'restart');
  assert.equal(answer.ok, false);
  assert.match(answer.value, /^No such file or directory \(os error 2\)$/);
  assert.equal(app.exit, null);
  await trayIcon();
  assert.deepEqual(await invoke(page, 'app_version'), { ok: true, value: '0.2.0' });
});

test('the bridge answers commands and rejects unknown ones with the exact text', async () => {
  app = await launch(profile);
  page = await connectPage(app);
  assert.deepEqual(await invoke(page, 'app_version'), { ok: true, value: '0.2.0' });
  assert.deepEqual(await invoke(page, 'nope'), { ok: false, value: 'Command nope not found' });
  assert.deepEqual(await invoke(page, 'APP_VERSION'), { ok: false, value: 'Command APP_VERSION not found' });
  assert.deepEqual(await invoke(page, 'sync_settings'), { ok: true, value: { folder: profile.syncFolder } });
  assert.deepEqual(await invoke(page, 'set_sync_folder', { folder: 5 }), {
    ok: false,
    value: 'invalid args `folder` for command `set_sync_folder`: invalid type: integer `5`, expected a string',
  });
});

// The local-file protocol's address of a path, as the page's bridge builds it.
function fileUrl(p) {
  return `porvik-file://localhost${p.split('/').map(encodeURIComponent).join('/')}`;
}

test('the local-file protocol serves granted files, with ranges, and nothing else', async () => {
  const tone = toneWav({ seconds: 2 });
  const pack = path.join(profile.syncFolder, 'PK01', 'One Shots');
  mkdirSync(pack, { recursive: true });
  writeFileSync(path.join(pack, 'tone #1.wav'), tone);
  writeFileSync(path.join(profile.home, 'secret.wav'), tone);
  symlinkSync(path.join(profile.home, 'secret.wav'), path.join(profile.syncFolder, 'link.wav'));
  const granted = fileUrl(path.join(pack, 'tone #1.wav'));
  const outside = fileUrl(path.join(profile.home, 'secret.wav'));
  const viaDots = `${fileUrl(profile.syncFolder)}/PK01/../../../secret.wav`;
  const viaEncodedDots = `${fileUrl(profile.syncFolder)}/%2E%2E/%2E%2E/secret.wav`;
  const viaLink = fileUrl(path.join(profile.syncFolder, 'link.wav'));

  app = await launch(profile);
  page = await connectPage(app);

  // The page plays and seeks a granted file under its own content security policy.
  const playable = (url) =>
    evaluate(page, `new Promise((resolve) => {
      const audio = new Audio();
      audio.onloadedmetadata = () => {
        audio.onseeked = () => resolve({ ok: true, duration: audio.duration, seekableEnd: audio.seekable.length ? audio.seekable.end(0) : 0, at: audio.currentTime });
        audio.currentTime = 1.5;
      };
      audio.onerror = () => resolve({ ok: false, code: audio.error && audio.error.code });
      audio.src = ${JSON.stringify(url)};
    })`);
  const played = await playable(granted);
  assert.equal(played.ok, true, JSON.stringify(played));
  assert.ok(Math.abs(played.duration - 2) < 0.05, `duration ${played.duration}`);
  assert.ok(played.seekableEnd > 1.9, `seekable to ${played.seekableEnd}: ranges are served`);
  for (const url of [outside, viaDots, viaEncodedDots, viaLink]) {
    assert.equal((await playable(url)).ok, false, url);
  }

  const csp = await evaluate(page, `document.querySelector('meta[http-equiv="Content-Security-Policy"]')?.content`);
  assert.match(csp, /media-src porvik-file:/);
  assert.match(csp, /script-src 'self'/);

  // The protocol's answers themselves, read without the page's policy in the way.
  await page.Page.setBypassCSP({ enabled: true });
  await page.Page.reload();
  await waitFor('the page to reload', () => evaluate(page, `document.readyState === 'complete'`));
  const request = (url, range) =>
    evaluate(page, `new Promise((resolve) => {
      const xhr = new XMLHttpRequest();
      xhr.open('GET', ${JSON.stringify(url)});
      xhr.responseType = 'arraybuffer';
      ${range ? `xhr.setRequestHeader('Range', ${JSON.stringify(range)});` : ''}
      xhr.onload = () => resolve({ status: xhr.status, type: xhr.getResponseHeader('Content-Type'),
        range: xhr.getResponseHeader('Content-Range'), bytes: Array.from(new Uint8Array(xhr.response)) });
      xhr.onerror = () => resolve({ status: 'error' });
      xhr.send();
    })`);

  const whole = await request(granted);
  assert.equal(whole.status, 200);
  assert.equal(whole.type, 'audio/wav');
  assert.deepEqual(whole.bytes, Array.from(tone));

  const part = await request(granted, 'bytes=8-15');
  assert.equal(part.status, 206);
  assert.equal(part.range, `bytes 8-15/${tone.length}`);
  assert.deepEqual(part.bytes, Array.from(tone.subarray(8, 16)));

  for (const url of [outside, viaDots, viaEncodedDots, viaLink, fileUrl(path.join(pack, 'missing.wav')),
    granted.replace('//localhost/', '//elsewhere/')]) {
    const refused = await request(url);
    assert.notEqual(refused.status, 200, url);
    assert.ok(!refused.bytes?.length, `${url} answered bytes`);
  }
});

test('a start-up failure prints the fatal report, exits non-zero and never shows a tray icon', async () => {
  // A file where the data folder's parent must be: the index cannot be created.
  mkdirSync(path.join(profile.home, '.local'), { recursive: true });
  writeFileSync(path.join(profile.home, '.local', 'share'), '');
  app = await launch(profile);
  let sawIcon = false;
  const result = await waitFor('the program to end', async () => {
    if (!app.exit && (await programWindows(app.pid)).tray) sawIcon = true;
    return app.exit;
  }, { every: 20 });
  assert.notEqual(result.code, 0);
  assert.equal(sawIcon, false);
  assert.match(app.stderr(), /^Failed to setup app: error encountered during setup hook: .+$/m);
});
