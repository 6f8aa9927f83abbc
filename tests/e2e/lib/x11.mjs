// The virtual display as the tests see it: windows of a process, their state and place, and input.
import { execFile } from 'node:child_process';
import { promisify } from 'node:util';
import { waitFor } from './wait.mjs';

const run = promisify(execFile);

async function output(cmd, args) {
  try {
    const { stdout } = await run(cmd, args, { timeout: 15000 });
    return stdout;
  } catch (e) {
    return e.stdout ?? '';
  }
}

/** Every window in the tree: id, name, class, size, absolute position, and the chain of ancestors. */
export async function windowTree() {
  const text = await output('xwininfo', ['-root', '-tree']);
  const windows = [];
  const stack = [];
  for (const line of text.split('\n')) {
    const m = line.match(/^(\s*)(0x[0-9a-f]+) (?:"((?:[^"\\]|\\.)*)"|\(has no name\)):?\s*(?:\(("[^"]*")?\s*("[^"]*")?\))?\s+(\d+)x(\d+)[+-]-?\d+[+-]-?\d+\s+([+-]-?\d+)([+-]-?\d+)/);
    if (!m) continue;
    const depth = m[1].length;
    while (stack.length && stack[stack.length - 1].depth >= depth) stack.pop();
    const win = {
      id: parseInt(m[2], 16),
      name: m[3] ?? '',
      instance: (m[4] ?? '').replace(/"/g, ''),
      className: (m[5] ?? '').replace(/"/g, ''),
      width: Number(m[6]),
      height: Number(m[7]),
      x: Number(m[8].replace(/^\+/, '')),
      y: Number(m[9].replace(/^\+/, '')),
      depth,
      ancestors: stack.map((w) => w.win),
    };
    windows.push(win);
    stack.push({ depth, win });
  }
  return windows;
}

/** Window ids that carry the process id. */
export async function windowIdsOf(pid) {
  const text = await output('xdotool', ['search', '--pid', String(pid)]);
  return new Set(text.split('\n').filter(Boolean).map(Number));
}

/** The program's windows: its pop-over window "main" and its icon in the tray host. */
export async function programWindows(pid) {
  const [tree, ids] = await Promise.all([windowTree(), windowIdsOf(pid)]);
  const own = tree.filter((w) => ids.has(w.id));
  const main = own.find((w) => w.name === 'Velmora Porvik' && w.width === 400 && w.height === 580) ?? null;
  const tray = own.find((w) => w.ancestors.some((a) => a.className === 'trayer' || a.instance === 'panel')) ?? null;
  return { main, tray, own };
}

export async function isViewable(id) {
  const text = await output('xwininfo', ['-id', String(id)]);
  return /Map State:\s+IsViewable/.test(text);
}

export async function screenSize() {
  const text = await output('xwininfo', ['-root']);
  return { width: Number(text.match(/Width:\s+(\d+)/)[1]), height: Number(text.match(/Height:\s+(\d+)/)[1]) };
}

export async function focusedWindow() {
  const text = await output('xdotool', ['getwindowfocus']);
  return Number(text.trim());
}

/** Gives the keyboard focus to another window, as a click elsewhere would under a window manager. */
export async function focusWindow(id) {
  await run('xdotool', ['windowfocus', String(id)]);
}

export async function click(x, y, button = 1) {
  // "mousemove --sync" to where the pointer already is waits about 15 s for a motion that never comes,
  // and a click without a motion into a window that appeared under the pointer may never reach it:
  // from there, step aside first so that both moves are real.
  const here = await output('xdotool', ['getmouselocation', '--shell']);
  const at = Object.fromEntries(here.split('\n').filter(Boolean).map((l) => l.split('=')));
  const aside = Number(at.X) === x && Number(at.Y) === y ? ['mousemove', '--sync', String(x + 1), String(y)] : [];
  await run('xdotool', [...aside, 'mousemove', '--sync', String(x), String(y), 'click', String(button)]);
}

/** Turns the wheel over (x, y) `clicks` times (button 4 up, 5 down) with Ctrl held. */
export async function ctrlWheel(x, y, button, clicks = 3) {
  await run('xdotool', ['mousemove', '--sync', String(x), String(y), 'keydown', 'ctrl', 'click', '--repeat', String(clicks), String(button), 'keyup', 'ctrl']);
}

export async function key(...keys) {
  await run('xdotool', ['key', ...keys]);
}

export function centreOf(win) {
  return { x: win.x + Math.floor(win.width / 2), y: win.y + Math.floor(win.height / 2) };
}

/** Opens the tray menu of the program `pid` with a right click on its icon and walks it with `keys`
 * (from the top with "Down", from the bottom with "Up"). */
export async function chooseFromTrayMenu(pid, icon, keys) {
  const at = centreOf(icon);
  await click(at.x, at.y, 3);
  // The menu is a window of the program's that is neither its pop-over window nor its tray icon.
  await waitFor('the tray menu', async () => {
    const { own, main, tray } = await programWindows(pid);
    const others = own.filter((w) => w.id !== main?.id && w.id !== tray?.id && w.id !== icon.id);
    return (await Promise.all(others.map((w) => isViewable(w.id)))).some(Boolean);
  });
  for (const k of keys) await key(k);
}
