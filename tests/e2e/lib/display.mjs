// A virtual display of a test's own, for desktops that scripts/with-test-env's does not show: here one
// with a window manager and no tray host. The X helpers and launch() use it once DISPLAY names it.
import { spawn } from 'node:child_process';
import { existsSync } from 'node:fs';

import { waitFor } from './wait.mjs';

function freeDisplay() {
  for (let n = 600 + Math.floor(Math.random() * 300); ; n++) {
    if (!existsSync(`/tmp/.X11-unix/X${n}`) && !existsSync(`/tmp/.X${n}-lock`)) return n;
  }
}

/** Starts Xvfb and, with `windowManager`, openbox on it. `stop()` ends both. */
export async function startDisplay({ windowManager = true } = {}) {
  const n = freeDisplay();
  const display = `:${n}`;
  const children = [spawn('Xvfb', [display, '-screen', '0', '1280x800x24', '-nolisten', 'tcp'], { stdio: 'ignore' })];
  await waitFor('the virtual display', () => existsSync(`/tmp/.X11-unix/X${n}`));
  const env = { ...process.env, DISPLAY: display };
  if (windowManager) {
    children.push(spawn('openbox', ['--sm-disable'], { env, stdio: 'ignore' }));
  }
  return {
    display,
    /** Starts another program on this display (a tray host, another window); ended by stop(). */
    run(cmd, args) {
      const child = spawn(cmd, args, { env, stdio: 'ignore' });
      children.push(child);
      return child;
    },
    async stop() {
      for (const child of children.reverse()) {
        child.kill('SIGTERM');
        await new Promise((resolve) => (child.exitCode !== null || child.signalCode !== null ? resolve() : child.once('exit', resolve)));
      }
    },
  };
}
