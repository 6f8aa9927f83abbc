// The page in the real program against the stand-in service: sign in with the code confirmed on the
// service's page, watch the first sync, browse the demo packs, preview a loop, sign out.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync, realpathSync, writeFileSync } from 'node:fs';
import net from 'node:net';
import path from 'node:path';
import { createInterface } from 'node:readline';
import { afterEach, beforeEach, test } from 'node:test';

import { TempProfile, connectPage, evaluate, kProgram, launch } from './lib/app.mjs';
import { delay, waitFor } from './lib/wait.mjs';
import { centreOf, click as pointerClickAt, isViewable, programWindows } from './lib/x11.mjs';

const kStandin = process.env.PORVIK_STANDIN_BIN ?? path.join(path.dirname(kProgram), 'porvik-standin');

let profile;
let standin;
let app;
let page;

/** Starts the stand-in on a free loopback port; answers its API base URL and the process. */
async function startStandin() {
  const child = spawn(kStandin, ['--port', '0', '--interval', '1'], { stdio: ['ignore', 'pipe', 'inherit'] });
  const lines = createInterface({ input: child.stdout });
  const apiUrl = await new Promise((resolve, reject) => {
    lines.once('line', resolve);
    child.once('exit', (code) => reject(new Error(`the stand-in ended (${code})`)));
  });
  lines.on('line', () => {});
  return { child, apiUrl: apiUrl.trim() };
}

/**
 * A loopback door to the stand-in that can be shut: shut, it refuses every connection, as a service out
 * of reach does; open again, the same address reaches the same stand-in (which still knows the session).
 */
async function startDoor(apiUrl) {
  const target = new URL(apiUrl);
  const sockets = new Set();
  let server = null;
  let port = 0;
  const open = () =>
    new Promise((resolve) => {
      server = net.createServer((inbound) => {
        const outbound = net.connect(Number(target.port), target.hostname);
        for (const s of [inbound, outbound]) {
          sockets.add(s);
          s.on('close', () => sockets.delete(s));
          s.on('error', () => {});
        }
        inbound.pipe(outbound).pipe(inbound);
      });
      server.listen(port, '127.0.0.1', () => {
        port = server.address().port;
        resolve();
      });
    });
  const shut = () =>
    new Promise((resolve) => {
      for (const s of sockets) s.destroy();
      server.close(() => resolve());
    });
  await open();
  return { url: () => `http://127.0.0.1:${port}${target.pathname}`, open, shut };
}

beforeEach(async () => {
  profile = new TempProfile();
  standin = await startStandin();
});

afterEach(async () => {
  await page?.close().catch(() => {});
  await app?.stop();
  standin?.child.kill('SIGTERM');
  page = app = standin = null;
  profile.remove();
});

const text = (selector) => evaluate(page, `document.querySelector(${JSON.stringify(selector)})?.textContent ?? null`);
const texts = (selector) => evaluate(page, `[...document.querySelectorAll(${JSON.stringify(selector)})].map((e) => e.textContent)`);
const click = (selector) => evaluate(page, `document.querySelector(${JSON.stringify(selector)}).click()`);

/** With PORVIK_SHOTS_DIR set, keeps a picture of the window for a person to look at. */
async function picture(name) {
  const dir = process.env.PORVIK_SHOTS_DIR;
  if (!dir) return;
  mkdirSync(dir, { recursive: true });
  const { data } = await page.Page.captureScreenshot({ format: 'png' });
  writeFileSync(path.join(dir, `${name}.png`), Buffer.from(data, 'base64'));
}

/** A real click of the pointer, with the user activation that starting playback needs. */
async function pointerClick(expression) {
  const box = await evaluate(page, `(() => {
    const e = ${expression};
    e.scrollIntoView({ block: 'center' });
    const r = e.getBoundingClientRect();
    return { x: r.left + r.width / 2, y: r.top + r.height / 2 };
  })()`);
  for (const type of ['mousePressed', 'mouseReleased']) {
    await page.Input.dispatchMouseEvent({ type, x: box.x, y: box.y, button: 'left', clickCount: 1 });
  }
}

/** A real key press: down (with its text, for a character) and up. */
async function pressKey(key) {
  await page.Input.dispatchKeyEvent({ type: key.text ? 'keyDown' : 'rawKeyDown', ...key });
  await page.Input.dispatchKeyEvent({ type: 'keyUp', ...key, text: undefined });
}

test('sign in, sync, browse, preview and sign out in the real window', async () => {
  // The program's xdg-open only records the address; the test confirms the code itself.
  app = await launch(profile, { extraEnv: { PORVIK_API_URL: standin.apiUrl } });
  page = await connectPage(app);

  await waitFor('the signed-out panel', async () => (await text('h1')) === 'Your sounds, on this computer');
  assert.equal(await text('footer'), 'Version 0.2.0');
  await click('.signed-out button.primary');
  const code = await waitFor('the sign-in code', async () => text('.user-code'));
  await picture('real-code');
  assert.equal(await text('h1'), 'Confirm in your browser');
  const opened = await waitFor('the browser to be asked', async () => profile.opened()[0]);
  assert.match(opened, new RegExp(`^${new URL(standin.apiUrl).origin}/.*${code}`));

  // The browser takes the focus, and the pop-over goes away as it does then (here with Escape).
  const popover = await waitFor('the window "main"', async () => (await programWindows(app.pid)).main);
  await waitFor('the window on the screen', () => isViewable(popover.id));
  await pressKey({ key: 'Escape', code: 'Escape', windowsVirtualKeyCode: 27 });
  await waitFor('the window put away', async () => !(await isViewable(popover.id)));

  // Confirm on the service's own page, as the user would in the browser.
  const site = new URL(standin.apiUrl).origin;
  const confirmed = await fetch(`${site}/activate`, {
    method: 'POST',
    headers: { 'content-type': 'application/x-www-form-urlencoded' },
    body: new URLSearchParams({ code, decision: 'approve' }),
  });
  assert.equal(confirmed.status, 200);

  await waitFor('the library screen', async () => (await text('.account')) === 'Signed in as demo@velmora.example · Sign out', { timeout: 30_000 });
  const summary = await waitFor('the first sync to end', async () => {
    const s = await text('.sync-status');
    return /downloaded|Up to date/.test(s ?? '') && (await text('.sync-bar button')) === 'Sync now' ? s : null;
  }, { timeout: 120_000 });
  assert.match(summary, /^\d+ downloaded$/);

  // Once confirmed, the window came back by itself.
  assert.equal(await isViewable(popover.id), true);

  // The first sign-in asks about "Start at login" and switches nothing on by itself; "Yes" does, and the
  // autostart entry starts this program.
  await waitFor('the start-at-login question', async () => (await text('.login-question p')) === 'Start Velmora Porvik when you log in?');
  assert.equal(await evaluate(page, `document.querySelector('.login-switch input')?.checked`), false);
  assert.equal(existsSync(path.join(profile.home, '.config/autostart/com.velmora.porvik.desktop')), false);
  await click('.login-question button.primary');
  await waitFor('"Start at login" on', () => evaluate(page, `document.querySelector('.login-switch input')?.checked === true`));
  assert.equal(await text('.login-question'), null);
  const entry = readFileSync(path.join(profile.home, '.config/autostart/com.velmora.porvik.desktop'), 'utf8');
  assert.match(entry, new RegExp(`^Exec=${realpathSync(kProgram)}$`, 'm'));
  const packs = await waitFor('the demo packs', async () => {
    const headers = await texts('.pack-header span:first-child');
    return headers.length >= 3 ? headers : null;
  });
  for (const code of ['PK01', 'PK02', 'PK03', 'PK04']) assert.ok(packs.includes(`▸ ${code}`), `${code} in ${packs}`);

  // Open a pack, then narrow the whole library with a search.
  await click('.pack-header');
  const names = await waitFor('the first pack\'s sounds', async () => {
    const n = await texts('.sound-name');
    return n.length ? n : null;
  });
  const word = names[0].split(/[\s_-]+/)[0].toLowerCase();
  await evaluate(page, `(() => {
    const input = document.querySelector('.search');
    input.value = ${JSON.stringify(word)};
    input.dispatchEvent(new Event('input', { bubbles: true }));
  })()`);
  const counted = await waitFor('the filtered count', async () => text('.filter-count'));
  const [, shown, total] = counted.match(/^(\d+) of (\d+) sounds · Clear$/).map(Number);
  assert.ok(shown >= 1 && shown < total, counted);
  assert.equal((await texts('.sound-name')).length, Math.min(shown, (await texts('.sound-row')).length));

  // Preview a loop through the local-file protocol, then stop it.
  await evaluate(page, `(() => { const input = document.querySelector('.search'); input.value = 'loop';
    input.dispatchEvent(new Event('input', { bubbles: true })); })()`);
  await waitFor('a loop in the list', async () => (await texts('.sound-info')).some((i) => i.startsWith('Loop')));
  await pointerClick(`[...document.querySelectorAll('.sound-row')].find((r) => r.querySelector('.sound-info').textContent.startsWith('Loop')).querySelector('.play')`);
  await picture('real-library');
  await waitFor('the loop to play', async () => evaluate(page, `!document.querySelector('audio').paused && !!document.querySelector('.sound-row.playing')`));
  assert.equal(await evaluate(page, `document.querySelector('audio').loop`), true);
  assert.match(await evaluate(page, `document.querySelector('audio').src`), /^porvik-file:\/\/localhost\//);
  await picture('real-playing');
  await pointerClick(`document.querySelector('.sound-row.playing .play')`);
  await waitFor('the loop to stop', async () => evaluate(page, `document.querySelector('audio').paused && !document.querySelector('.sound-row.playing')`));

  // Audition with the keyboard: the rows carry the core's pictures, the click left the loop selected and
  // the list focused, and ↓ selects the next sound and plays it at once.
  await waitFor('the waveforms', async () => evaluate(page, `document.querySelectorAll('.sound-row svg.sound-picture.wave path').length > 0`));
  const selectedName = () => evaluate(page, `document.querySelector('.sound-row.selected .sound-name')?.textContent ?? null`);
  const first = await selectedName();
  assert.ok(first, 'the clicked loop is selected');
  await pressKey({ key: 'ArrowDown', code: 'ArrowDown', windowsVirtualKeyCode: 40 });
  await waitFor('the next sound to play', async () => evaluate(page, `!document.querySelector('audio').paused && !!document.querySelector('.sound-row.playing.selected')`));
  assert.notEqual(await selectedName(), first);
  assert.equal(await evaluate(page, `document.querySelector('[role=listbox]').getAttribute('aria-activedescendant') === document.querySelector('.sound-row.selected').id`), true);
  await picture('real-audition');
  await pressKey({ key: ' ', code: 'Space', windowsVirtualKeyCode: 32, text: ' ' });
  await waitFor('Space to stop it', async () => evaluate(page, `document.querySelector('audio').paused && !document.querySelector('.sound-row.playing')`));

  // Match on, the project at 124 BPM in F minor: ↑ plays the sound before it again, now the core's matched
  // copy, rendered into its cache and served from there; its row says what was applied. The time from the
  // key press to the first sound is printed for the benchmark table.
  await pointerClick(`[...document.querySelectorAll('.project .switch')].find((b) => b.textContent === 'Match')`);
  // The tempo typed as a user types it, taken on Enter; the key chosen from its list.
  await evaluate(page, `(() => { const tempo = document.querySelector('.project-bpm'); tempo.focus(); tempo.select(); })()`);
  await page.Input.insertText({ text: '124' });
  await pressKey({ key: 'Enter', code: 'Enter', windowsVirtualKeyCode: 13 });
  await evaluate(page, `(() => {
    const key = document.querySelector('.project-key');
    key.value = 'F minor';
    key.dispatchEvent(new Event('change', { bubbles: true }));
  })()`);
  await waitFor('Match on at 124 BPM in F minor', async () =>
    evaluate(page, `[...document.querySelectorAll('.project .switch')].some((b) => b.getAttribute('aria-pressed') === 'true') &&
      document.querySelector('.project-bpm').value === '124' && document.querySelector('.project-key').value === 'F minor' &&
      document.querySelector('.sound-info .matched') !== null`));
  await evaluate(page, `document.querySelector('[role=listbox]').focus()`);
  await evaluate(page, `(() => {
    const audio = document.querySelector('audio');
    window.__pressedAt = null;
    window.__firstSoundMs = null;
    audio.addEventListener('playing', () => { if (window.__pressedAt !== null) window.__firstSoundMs = performance.now() - window.__pressedAt; }, { once: true });
    document.querySelector('[role=listbox]').addEventListener('keydown', () => { window.__pressedAt = performance.now(); }, { once: true, capture: true });
  })()`);
  await pressKey({ key: 'ArrowUp', code: 'ArrowUp', windowsVirtualKeyCode: 38 });
  await waitFor('the matched copy to play', async () => evaluate(page, `!document.querySelector('audio').paused && !!document.querySelector('.sound-row.playing.selected')`));
  assert.match(decodeURIComponent(await evaluate(page, `document.querySelector('audio').src`)), /\/com\.velmora\.porvik\/match\/[0-9a-f]{64}-/);
  assert.match(await text('.sound-row.playing .sound-info'), /124 BPM/);
  console.log(`first sound of a matched preview: ${Math.round(await evaluate(page, 'window.__firstSoundMs'))} ms after the key press`);
  await pressKey({ key: ' ', code: 'Space', windowsVirtualKeyCode: 32, text: ' ' });
  await waitFor('Space to stop it', async () => evaluate(page, `document.querySelector('audio').paused && !document.querySelector('.sound-row.playing')`));
  await pointerClick(`[...document.querySelectorAll('.project .switch')].find((b) => b.textContent === 'Match')`);

  // A drag that cannot begin reaches the sync bar with the shell's text: the press arrives while the
  // window is hidden (the tray icon's click hid it).
  const { main, tray } = await waitFor('the window and the icon', async () => {
    const w = await programWindows(app.pid);
    return w.main && w.tray ? w : null;
  });
  const at = centreOf(tray);
  await pointerClickAt(at.x, at.y);
  await waitFor('the window to hide', async () => !(await isViewable(main.id)));
  await evaluate(page, `document.querySelector('.sound-row').dispatchEvent(new MouseEvent('mousedown', { button: 0, bubbles: true, cancelable: true }))`);
  await waitFor('the drag failure in the sync bar', async () => (await text('.sync-status')) === 'The window is not open.');

  // Signing out returns to the signed-out panel.
  await evaluate(page, `[...document.querySelectorAll('.account a')].find((a) => a.textContent === 'Sign out').click()`);
  await waitFor('the signed-out panel again', async () => (await text('h1')) === 'Your sounds, on this computer');
  assert.equal(await text('.signed-out .notice'), null);
});

/** Signs in with the code confirmed on the stand-in's page and waits for the first sync to end. */
async function signInAndSync() {
  await waitFor('the signed-out panel', async () => (await text('h1')) === 'Your sounds, on this computer');
  await click('.signed-out button.primary');
  const code = await waitFor('the sign-in code', async () => text('.user-code'));
  const confirmed = await fetch(`${new URL(standin.apiUrl).origin}/activate`, {
    method: 'POST',
    headers: { 'content-type': 'application/x-www-form-urlencoded' },
    body: new URLSearchParams({ code, decision: 'approve' }),
  });
  assert.equal(confirmed.status, 200);
  await waitForSync();
}

async function waitForSync() {
  await waitFor('the library screen', async () => (await text('.account')) === 'Signed in as demo@velmora.example · Sign out', { timeout: 30_000 });
  return waitFor('a sync to end', async () => {
    const s = await text('.sync-status');
    return /downloaded|Up to date/.test(s ?? '') && (await text('.sync-bar button')) === 'Sync now' ? s : null;
  }, { timeout: 120_000 });
}

/** Where an element of the page is on the screen (the window is frameless, at scale 1). */
async function onScreen(expression) {
  const { main } = await waitFor('the window', async () => {
    const w = await programWindows(app.pid);
    return w.main && (await isViewable(w.main.id)) ? w : null;
  });
  const box = await evaluate(page, `(() => {
    const r = (${expression}).getBoundingClientRect();
    return { x: Math.round(r.left + r.width / 2), y: Math.round(r.top + r.height / 2) };
  })()`);
  return { x: main.x + box.x, y: main.y + box.y };
}

test('a quick click on a sound only selects it, and the next click selects the next one', async () => {
  app = await launch(profile, { extraEnv: { PORVIK_API_URL: standin.apiUrl } });
  page = await connectPage(app);
  await signInAndSync();
  await evaluate(page, `(() => { const input = document.querySelector('.search'); input.value = 'loop';
    input.dispatchEvent(new Event('input', { bubbles: true })); })()`);
  await waitFor('a loop in the list', async () => ((await texts('.sound-row')).length >= 1 ? true : null));
  // The list shows the rows in view: bring the first to the middle of the window, clear of the search
  // bar that stays pinned at the top.
  await evaluate(page, `document.querySelector('.sound-row').scrollIntoView({ block: 'center' })`);
  await waitFor('two loops in view', async () => ((await texts('.sound-row')).length >= 2 ? true : null));
  const selected = () => evaluate(page, `document.querySelector('.sound-row.selected .sound-name')?.textContent ?? null`);
  const names = await texts('.sound-row .sound-name');

  // xdotool's click sends the press and the release at once, as a touchpad tap does.
  const first = await onScreen(`document.querySelectorAll('.sound-row')[0].querySelector('.sound-name')`);
  await pointerClickAt(first.x, first.y);
  await waitFor('the first sound selected', async () => (await selected()) === names[0]);
  await delay(500); // a drag begun by the tap would hold the pointer by now
  const second = await onScreen(`document.querySelectorAll('.sound-row')[1].querySelector('.sound-name')`);
  await pointerClickAt(second.x, second.y);
  await waitFor('the second sound selected', async () => (await selected()) === names[1], { timeout: 5000 });
});

test('a start without the service shows the synced library offline, and a sync brings it back', async () => {
  const door = await startDoor(standin.apiUrl);
  // The door listens until it is shut: left open, it would keep this test file from ending.
  try {
    app = await launch(profile, { extraEnv: { PORVIK_API_URL: door.url() } });
    page = await connectPage(app);
    await signInAndSync();
    const packs = await texts('.pack-header span:first-child');
    await page.close();
    await app.stop();

    await door.shut();
    app = await launch(profile, { extraEnv: { PORVIK_API_URL: door.url() } });
    page = await connectPage(app);
    await waitFor('the library offline', async () => (await text('.sync-status')) === 'Offline', { timeout: 60_000 });
    assert.equal(await text('.account'), 'Signed in as demo@velmora.example · Sign out');
    assert.equal(await evaluate(page, `document.querySelector('.sync-status').title`), "Can't reach Velmora. Check your internet connection.");
    // The list follows the status once the index is read: its packs show, all of them, without the service.
    let offlinePacks = [];
    await waitFor('the synced packs offline', async () => {
      offlinePacks = await texts('.pack-header span:first-child');
      return packs.every((p) => offlinePacks.includes(p));
    }).catch(() => assert.fail(`${packs} in ${offlinePacks}`));
    await picture('real-offline');

    await door.open();
    await click('.sync-bar button');
    assert.match(await waitForSync(), /^Up to date$/);
    assert.equal(await evaluate(page, `document.querySelector('.sync-status.offline') === null`), true);
  } finally {
    await door.shut();
  }
});

test('a browser that cannot be opened sends the page back to the signed-out panel with the system\'s text', async () => {
  const why = "xdg-open: no method available for opening 'http://127.0.0.1/activate'";
  app = await launch(profile, { extraEnv: { PORVIK_API_URL: standin.apiUrl }, opener: { exitCode: 3, stderr: why } });
  page = await connectPage(app);
  await waitFor('the signed-out panel', async () => (await text('h1')) === 'Your sounds, on this computer');
  await click('.signed-out button.primary');
  await waitFor('the failure on the signed-out panel', async () => (await text('.signed-out .notice')) === why);
  assert.equal(profile.opened().length, 1);
  assert.equal(await text('h1'), 'Your sounds, on this computer');
});
