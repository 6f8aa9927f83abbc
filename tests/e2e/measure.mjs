// Measures the program, not a test: how long until the window shows, and the processor time it uses
// while it sits idle with the window shown. `node measure.mjs` under scripts/with-test-env.
import { spawn } from 'node:child_process';
import { readFileSync, readdirSync } from 'node:fs';
import { createInterface } from 'node:readline';

import { TempProfile, connectPage, launch } from './lib/app.mjs';
import { delay, waitFor } from './lib/wait.mjs';
import { isViewable, programWindows } from './lib/x11.mjs';

const kIdleSeconds = Number(process.env.PORVIK_IDLE_SECONDS ?? 10);
const kTicksPerSecond = 100; // USER_HZ on Linux

function cpuTicks(pid) {
  const fields = readFileSync(`/proc/${pid}/stat`, 'utf8').replace(/^.*\) /, '').split(' ');
  return Number(fields[11]) + Number(fields[12]); // utime + stime
}

function descendants(pid) {
  const children = new Map();
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const ppid = Number(readFileSync(`/proc/${entry}/stat`, 'utf8').replace(/^.*\) /, '').split(' ')[1]);
      if (!children.has(ppid)) children.set(ppid, []);
      children.get(ppid).push(Number(entry));
    } catch {}
  }
  const all = [];
  const walk = (p) => (children.get(p) ?? []).forEach((c) => (all.push(c), walk(c)));
  walk(pid);
  return all;
}

// When each top-level window was mapped or reparented (the tray host takes the icon in), as seen by
// an X client watching the root window.
const xEvents = [];
const xev = spawn('stdbuf', ['-oL', 'xev', '-root', '-event', 'substructure'], { stdio: ['ignore', 'pipe', 'ignore'] });
let pending = null; // xev names the event on one line and its window on the next
createInterface({ input: xev.stdout }).on('line', (line) => {
  const head = line.match(/^(MapNotify|ReparentNotify) event/);
  if (head) {
    pending = { at: Date.now(), kind: head[1] };
    return;
  }
  const target = pending && line.match(/^\s+event 0x[0-9a-f]+, window (0x[0-9a-f]+)/);
  if (target) xEvents.push({ ...pending, id: parseInt(target[1], 16) });
  pending = null;
});
await delay(500);

const profile = new TempProfile();
const app = await launch(profile);
try {
  const { main, tray } = await waitFor('the window and the icon', async () => {
    const w = await programWindows(app.pid);
    return w.main && w.tray ? w : null;
  }, { every: 10 });
  await waitFor('the window shown', () => isViewable(main.id), { every: 10 });
  const mapped = await waitFor('the map event', () => xEvents.find((e) => e.kind === 'MapNotify' && e.id === main.id));
  const docked = xEvents.find((e) => e.kind === 'ReparentNotify' && e.id === tray.id);
  console.log(`window mapped ${mapped.at - app.startedAt} ms after the program started`);
  if (docked) {
    console.log(`tray icon taken in by the tray host ${docked.at - app.startedAt} ms after start; the window mapped ${mapped.at - docked.at} ms after that (the first-show wait is 400 ms)`);
  }
  const page = await connectPage(app);
  await page.close();
  await delay(Number(process.env.PORVIK_SETTLE_MS ?? 15000)); // past the first periodic update check (10 s after start)

  const pids = [app.pid, ...descendants(app.pid)];
  const before = new Map(pids.map((p) => [p, cpuTicks(p)]));
  await delay(kIdleSeconds * 1000);
  let total = 0;
  for (const p of pids) {
    const used = cpuTicks(p) - before.get(p);
    total += used;
    const name = readFileSync(`/proc/${p}/cmdline`, 'utf8').split(/[\0 ]/)[0].split('/').pop();
    const type = (readFileSync(`/proc/${p}/cmdline`, 'utf8').match(/--type=([a-z-]+)/) ?? [])[1] ?? '';
    console.log(`  pid ${p} ${name} ${type}: ${used} ticks`);
  }
  console.log(`idle for ${kIdleSeconds} s: ${total} ticks of ${kTicksPerSecond}/s in ${pids.length} processes = ${((100 * total) / (kTicksPerSecond * kIdleSeconds)).toFixed(2)} % of one core`);
} finally {
  xev.kill();
  await app.stop();
  profile.remove();
}
