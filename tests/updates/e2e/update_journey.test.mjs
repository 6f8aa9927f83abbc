// Self-update end to end: the real program, copied into a program folder of its own, against the
// stand-in's https side on the development build's update port. A newer signed release is installed
// into that folder and started by "Restart to update"; releases that must not be installed leave the
// folder as it was, and the menu's check then tells the page there is nothing newer.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { copyFileSync, chmodSync, mkdirSync, readdirSync, readFileSync, readlinkSync, rmSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { afterEach, beforeEach, test } from 'node:test';

import { TempProfile, connectPage, evaluate, invoke, kProgram, launch } from '../../e2e/lib/app.mjs';
import { waitFor, delay } from '../../e2e/lib/wait.mjs';
import { chooseFromTrayMenu as chooseTrayEntry, isViewable, programWindows } from '../../e2e/lib/x11.mjs';

const env = process.env;
const kAppFolder = path.dirname(kProgram);
const kDevUpdates = env.PORVIK_DEV_UPDATES_DIR;

let profile;
let app;
let page;
let standin;
let strays;

async function startStandin(scenario) {
  const child = spawn(env.PORVIK_STANDIN_BIN, [
    '--tls-cert', path.join(kDevUpdates, 'server.pem'),
    '--tls-key', path.join(kDevUpdates, 'server.key'),
    '--tls-port', env.PORVIK_UPDATE_PORT,
    '--release-archive', env.PORVIK_RELEASE_ZIP,
    '--release-key', path.join(kDevUpdates, 'minisign.key'),
    '--release-version', '0.3.0',
    '--release-scenario', scenario,
  ], { stdio: ['ignore', 'pipe', 'pipe'] });
  let out = '';
  let err = '';
  child.stdout.on('data', (d) => (out += d));
  child.stderr.on('data', (d) => (err += d));
  let exited = null;
  const ended = new Promise((resolve) => child.on('exit', (code) => resolve((exited = code))));
  const lines = await waitFor('the stand-in to listen', () => {
    if (exited !== null) throw new Error(`porvik-standin ended (${exited}): ${err}`);
    const l = out.split('\n').filter(Boolean);
    return l.length >= 2 ? l : null;
  });
  const api = new URL(lines[0]);
  return {
    child,
    base: `http://${api.host}`,
    async control(method, body) {
      const res = await fetch(`${this.base}/_standin/releases`, {
        method,
        headers: { 'Content-Type': 'application/json' },
        body: body ? JSON.stringify(body) : undefined,
      });
      assert.equal(res.status, 200);
      return res.json();
    },
    async stop() {
      // The next journey binds the same port.
      if (exited === null) child.kill('SIGTERM');
      await ended;
    },
  };
}

const kMarkerName = 'com.velmora.porvik.install';
const kMarker = path.join(kAppFolder, kMarkerName);

// A program folder holding the program and the marker that makes the folder the product's own, as
// an installation from a release archive would.
function freshProgramFolder() {
  rmSync(kAppFolder, { recursive: true, force: true });
  mkdirSync(kAppFolder, { recursive: true });
  copyFileSync(env.PORVIK_MAIN_BIN, kProgram);
  chmodSync(kProgram, 0o755);
  copyFileSync(env.PORVIK_INSTALL_MARKER, kMarker);
}

const folderState = () => ({
  siblings: readdirSync(path.dirname(kAppFolder)).sort(),
  files: readdirSync(kAppFolder).sort(),
  program: readFileSync(kProgram),
});

function processesRunning(program) {
  const found = [];
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      if (readlinkSync(`/proc/${entry}/exe`) === program) found.push(Number(entry));
    } catch {}
  }
  return found;
}

async function chooseFromTrayMenu(keys) {
  const icon = await waitFor('the tray icon', async () => (await programWindows(app.pid)).tray);
  await chooseTrayEntry(app.pid, icon, keys);
}

const pageText = () => evaluate(page, 'document.body.innerText');

// Watches the events the page's own channel receives, without opening a channel of the test's own
// (which would take the transport over, and the page would see nothing more).
async function tapEvents() {
  await evaluate(page, `(() => {
    if (window.__tapped) return;
    window.__tapped = [];
    const transport = qt.webChannelTransport;
    const deliver = transport.onmessage;
    transport.onmessage = (message) => {
      try {
        const data = typeof message.data === 'string' ? JSON.parse(message.data) : message.data;
        if (data.type === 1 && Array.isArray(data.args) && data.args.length === 2) {
          window.__tapped.push({ name: data.args[0], payload: JSON.parse(data.args[1]) });
        }
      } catch {}
      deliver(message);
    };
  })()`);
}
const eventsTapped = () => evaluate(page, 'window.__tapped');

beforeEach(() => {
  profile = new TempProfile();
  strays = [];
  freshProgramFolder();
});

afterEach(async () => {
  await page?.close().catch(() => {});
  await app?.stop();
  for (const pid of strays) {
    try {
      process.kill(pid, 'SIGKILL');
    } catch {}
  }
  await standin?.stop();
  page = null;
  app = null;
  standin = null;
  profile.remove();
});

test('releases that must not be installed leave the program as it is; the menu check says so', async () => {
  standin = await startStandin('current');
  app = await launch(profile);
  page = await connectPage(app);
  await tapEvents();
  await waitFor('the version in the footer', async () => (await pageText()).includes('Version 0.2.0'));
  // The periodic check, 10 s after start, finds the running version.
  await waitFor('the first periodic check', async () => (await standin.control('GET')).manifests >= 1, { timeout: 30000 });
  const untouched = folderState();

  const cases = [
    ['wrong-key', 1], ['bad-signature', 1], ['other-version', 1], ['no-version', 1], ['plugin-signature', 1],
    ['other-platform', 0], ['bad-date', 0], ['no-content', 0], ['server-error', 0], ['current', 0], ['older', 0],
  ];
  for (const [scenario, downloads] of cases) {
    await standin.control('POST', { scenario });
    const before = await standin.control('GET');
    const seen = (await eventsTapped()).length;
    await delay(400);
    await chooseFromTrayMenu(['Down', 'Down', 'Down', 'Return']); // "Check for updates…"
    const event = await waitFor(`update-checked (${scenario})`, async () => (await eventsTapped()).slice(seen)[0]);
    assert.deepEqual(event, { name: 'update-checked', payload: false }, scenario);
    await waitFor(`the notice (${scenario})`, async () => (await pageText()).includes('You have the latest version.'));
    const after = await standin.control('GET');
    assert.equal(after.manifests - before.manifests, 1, scenario);
    assert.equal(after.downloads - before.downloads, downloads, scenario);
    assert.deepEqual(folderState(), untouched, scenario);
  }
  assert.ok(!(await eventsTapped()).some((e) => e.name === 'update-ready'));
  assert.equal(app.exit, null);
});

test('a newer signed release is installed, and "Restart to update" starts it', async () => {
  // A file of the user's in the program folder, which the release did not bring: it moves into the new one.
  const kUsers = path.join(kAppFolder, 'notes.txt');
  writeFileSync(kUsers, "the user's own");
  standin = await startStandin('newer');
  app = await launch(profile);
  page = await connectPage(app);
  await tapEvents();
  await waitFor('the version in the footer', async () => (await pageText()).includes('Version 0.2.0'));

  // The periodic check finds 0.3.0, installs it into the program folder and the page offers the restart.
  await waitFor('the banner', async () => (await pageText()).includes('Version 0.3.0 is ready.'), { timeout: 40000 });
  assert.deepEqual(await eventsTapped(), [{ name: 'update-ready', payload: '0.3.0' }]);
  assert.ok((await pageText()).includes('Restart to update'));
  assert.deepEqual(await standin.control('GET'), { scenario: 'newer', manifests: 1, downloads: 1 });
  const installed = folderState();
  assert.deepEqual(installed.siblings, [path.basename(kAppFolder)], 'no staging or old folder is left behind');
  // Beside the release's files, the list of them that tells the next update what is the user's.
  assert.deepEqual(installed.files, ['com.velmora.porvik.files', kMarkerName, 'notes.txt', 'velmora-porvik']);
  assert.equal(readFileSync(kUsers, 'utf8'), "the user's own");
  assert.ok(installed.program.equals(readFileSync(env.PORVIK_RELEASE_BIN)),
    'the program folder holds the release');

  const clicked = await evaluate(page, `(() => {
    const button = [...document.querySelectorAll('button')].find((b) => b.textContent.trim() === 'Restart to update');
    // Clicked after this answer: the click ends the process, and with it any answer.
    if (button) setTimeout(() => button.click(), 0);
    return !!button;
  })()`);
  assert.ok(clicked, 'a "Restart to update" button');
  assert.deepEqual(await waitFor('the old version to end', () => app.exit), { code: 0, signal: null });

  // The restart starts the program file now in the folder: the release.
  const successor = await waitFor('the new version to start', () =>
    processesRunning(kProgram).find((pid) => pid !== app.pid));
  strays.push(successor);
  await waitFor('the new version\'s window', async () => {
    const { main } = await programWindows(successor);
    return main && (await isViewable(main.id));
  });
  // The restarted program is the release: its page answers on the same DevTools address.
  await page.close().catch(() => {});
  page = await connectPage({ port: app.port }).catch((e) => {
    throw new Error(`${e.message}\nwhat both versions printed:\n${app.stderr()}`);
  });
  await waitFor('the new version in the footer', async () => (await pageText()).includes('Version 0.3.0'));
  assert.deepEqual(await invoke(page, 'app_version'), { ok: true, value: '0.3.0' });
});

test('a copy in a folder that is not provably its own, or one the package manager installed, is told how to update', async () => {
  // The program sits among other files, as in ~/.local/bin: replacing the folder would delete them.
  rmSync(kMarker);
  const kForeign = path.join(kAppFolder, 'notes.txt');
  copyFileSync(env.PORVIK_INSTALL_MARKER, kForeign);
  standin = await startStandin('newer');
  app = await launch(profile);
  page = await connectPage(app);
  await tapEvents();
  await waitFor('the version in the footer', async () => (await pageText()).includes('Version 0.2.0'));
  await waitFor('the first periodic check', async () => (await standin.control('GET')).manifests >= 1, { timeout: 30000 });

  const kDownload = 'Version 0.3.0 is available. Download it from the Velmora website to update.';
  const kPackage = "Version 0.3.0 is available. Update Velmora Porvik with your system's package manager.";
  const cases = [
    ['no marker', null, kDownload],
    ['the package\'s marker', '{"product":"com.velmora.porvik","updates":"package"}', kPackage],
    ['another product\'s marker', '{"product":"com.example.other","updates":"self"}', kDownload],
  ];
  for (const [name, marker, text] of cases) {
    if (marker === null) rmSync(kMarker, { force: true });
    else writeFileSync(kMarker, marker);
    const untouched = folderState();
    const before = await standin.control('GET');
    const seen = (await eventsTapped()).length;
    await delay(400);
    await chooseFromTrayMenu(['Down', 'Down', 'Down', 'Return']); // "Check for updates…"
    const event = await waitFor(`update-checked (${name})`, async () => (await eventsTapped()).slice(seen)[0]);
    assert.deepEqual(event, { name: 'update-checked', payload: text }, name);
    await waitFor(`the notice (${name})`, async () => (await pageText()).includes(text));
    const after = await standin.control('GET');
    assert.equal(after.manifests - before.manifests, 1, name);
    assert.equal(after.downloads - before.downloads, 0, name);
    assert.deepEqual(folderState(), untouched, name);
  }
  // The command answers the same text (last: the case without a provable folder). Invoking opens the
  // test's own channel, so it comes after the tapped events.
  const beforeCommand = await standin.control('GET');
  assert.deepEqual(await invoke(page, 'check_for_updates'), { ok: false, value: kDownload });
  assert.equal((await standin.control('GET')).downloads, beforeCommand.downloads);
  assert.equal(readFileSync(kForeign, 'utf8'), readFileSync(env.PORVIK_INSTALL_MARKER, 'utf8'), 'the other file survives');
  assert.ok(!(await eventsTapped()).some((e) => e.name === 'update-ready'));
  assert.equal(app.exit, null);
});
