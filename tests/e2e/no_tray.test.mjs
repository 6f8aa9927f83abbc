// A desktop without a system tray (stock GNOME, many Wayland sessions): the program must stay reachable
// as an ordinary window. Runs on a display of its own, with a window manager and no tray host.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { mkdirSync } from 'node:fs';
import path from 'node:path';
import { promisify } from 'node:util';
import { after, afterEach, before, beforeEach, test } from 'node:test';

import { TempProfile, launch } from './lib/app.mjs';
import { startDisplay } from './lib/display.mjs';
import { delay, waitFor } from './lib/wait.mjs';
import { focusedWindow, isViewable, key, programWindows, windowTree } from './lib/x11.mjs';

const run = promisify(execFile);
const kNoTrayText = 'Velmora Porvik: this desktop has no system tray; the program runs as a window, and closing it quits.';

let display;
let profile;
let app;

before(async () => {
  display = await startDisplay({ windowManager: true });
  process.env.DISPLAY = display.display;
});
after(async () => display?.stop());
beforeEach(() => {
  profile = new TempProfile();
});
afterEach(async () => {
  await app?.stop();
  app = null;
  profile.remove();
});

async function xprop(id, ...properties) {
  const { stdout } = await run('xprop', ['-id', String(id), ...properties]);
  return stdout;
}

test('without a tray host the program is an ordinary window that stays up, and closing it quits', async () => {
  app = await launch(profile);
  const main = await waitFor('the window', async () => {
    const { main } = await programWindows(app.pid);
    return main && (await isViewable(main.id)) ? main : null;
  });
  console.log(`standalone window shown ${Date.now() - app.startedAt} ms after the program started`);
  assert.match(app.stderr(), new RegExp(`^${kNoTrayText.replace(/[.;]/g, '\\$&')}$`, 'm'));

  // A normal window: the window manager framed it with a title bar and lists it for the task bar.
  // The window manager may map the window a moment before it writes the frame's extents (on a busy machine).
  const props = await waitFor('the window manager to frame the window', async () => {
    const read = await xprop(main.id, '_NET_WM_WINDOW_TYPE', '_NET_WM_STATE', '_NET_FRAME_EXTENTS', '_MOTIF_WM_HINTS');
    return /_NET_FRAME_EXTENTS\(CARDINAL\) = /.test(read) ? read : null;
  });
  assert.match(props, /_NET_WM_WINDOW_TYPE\(ATOM\) = _NET_WM_WINDOW_TYPE_NORMAL$/m);
  assert.doesNotMatch(props, /_NET_WM_STATE_ABOVE|_NET_WM_STATE_SKIP_TASKBAR/);
  const [, , top] = props.match(/_NET_FRAME_EXTENTS\(CARDINAL\) = (\d+), (\d+), (\d+), (\d+)/).slice(1).map(Number);
  assert.ok(top > 0, `a title bar: ${props}`);
  const clients = await run('xprop', ['-root', '_NET_CLIENT_LIST']);
  assert.ok(clients.stdout.match(/0x[0-9a-f]+/g).map(Number).includes(main.id), 'in the task list');
  if (process.env.PORVIK_SHOTS_DIR) {
    mkdirSync(process.env.PORVIK_SHOTS_DIR, { recursive: true });
    await delay(1500); // the page paints
    await run('import', ['-window', 'root', path.join(process.env.PORVIK_SHOTS_DIR, 'no-tray-window.png')]);
  }

  // Another window takes the focus: this one stays shown.
  const other = display.run('xmessage', ['-name', 'other', 'Another program']);
  const otherWindow = await waitFor('the other window', async () => (await windowTree()).find((w) => w.instance === 'other' && w.width > 1));
  await run('xdotool', ['windowactivate', String(otherWindow.id)]);
  await waitFor('the other window to have the focus', async () => (await focusedWindow()) !== main.id);
  await delay(1000);
  assert.equal(await isViewable(main.id), true, 'still shown after losing the focus');
  other.kill();

  // A tray host that turns up later changes nothing until the next start.
  display.run('trayer', ['--edge', 'bottom', '--align', 'right', '--widthtype', 'request', '--height', '32', '--SetDockType', 'true']);
  await waitFor('the tray host', async () => (await windowTree()).some((w) => w.className === 'trayer'));
  await delay(1500);
  assert.equal((await programWindows(app.pid)).tray, null, 'no tray icon');
  assert.equal(await isViewable(main.id), true);

  // Closing the window (the window manager's close) ends the program as the tray menu's quit would.
  await run('xdotool', ['windowactivate', '--sync', String(main.id)]);
  await key('alt+F4');
  assert.deepEqual(await waitFor('the program to end', () => app.exit), { code: 0, signal: null });
});
