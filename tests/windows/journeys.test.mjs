// porvikctl.exe doing its real work under Wine against the stand-in service, which runs on Linux on
// loopback: sign-in (the session in Wine's Credential Manager), sync into a folder whose name has letters
// outside ASCII and an apostrophe, the local files as Windows paths, a second sync that finds everything
// in place, the same in a folder so deep that its paths pass 260 characters, a loop matched to a project's
// tempo and key from there, the plug-in inventory from Wine's registry (both views) and a plug-in
// installation up to the point of elevation, with a stand-in for PowerShell; and a release installed the Windows way (ShellExecuteW of the verified setup program,
// then the end of the process), or refused with the program folder untouched.
// Run by ctest (tests/windows/CMakeLists.txt) inside scripts/test-windows, which provides WINEPREFIX and a
// running wineserver.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import { createInterface } from 'node:readline';
import crypto from 'node:crypto';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';

const env = (name) => {
  const value = process.env[name];
  if (!value) throw new Error(`${name} is not set`);
  return value;
};
const porvikctl = env('PORVIKCTL_EXE');
const standinProgram = env('PORVIK_STANDIN');
const powershellStandin = env('POWERSHELL_STANDIN');
const decoy = env('DECOY_PROGRAM');
const releaseKey = env('RELEASE_KEY');
const updateJourney = env('UPDATE_JOURNEY');
const setupStandin = env('SETUP_STANDIN');
const devUpdates = env('DEV_UPDATES_DIR');
const signedPrograms = env('SIGNED_PROGRAMS_DIR');
const prefix = env('WINEPREFIX');

const demoEmail = 'demo@velmora.example';
const syncFolder = "C:\\users\\Zoë\\O'Brien Sounds";
const syncFolderOnLinux = path.join(prefix, 'drive_c', 'users', 'Zoë', "O'Brien Sounds");

let standin;
let apiUrl;
let httpsUrl;
let scratch;

// The program under Wine in a working folder of its own; its output without Wine's "\r".
function wine(args, extraEnv = {}) {
  const run = spawnSync('wine', args, {
    cwd: scratch,
    env: { ...process.env, PORVIK_API_URL: apiUrl, ...extraEnv },
    encoding: 'utf8',
    stdio: ['ignore', 'pipe', 'pipe'],
    timeout: 300_000,
  });
  return { status: run.status, out: (run.stdout ?? '').replaceAll('\r', ''), err: (run.stderr ?? '').replaceAll('\r', '') };
}
const ctl = (...args) => wine([porvikctl, ...args]);
const standinBase = () => apiUrl.replace(/\/api$/, '');
// A connection of its own each time: one kept alive while Wine works would be closed by the stand-in.
function post(route, body) {
  return new Promise((resolve, reject) => {
    const request = http.request(`${standinBase()}${route}`, { method: 'POST', agent: false }, (answer) => {
      let text = '';
      answer.setEncoding('utf8');
      answer.on('data', (chunk) => { text += chunk; });
      answer.on('end', () => {
        try {
          assert.equal(answer.statusCode, 200, text);
          resolve();
        } catch (error) {
          reject(error);
        }
      });
    });
    request.on('error', reject);
    request.end(JSON.stringify(body));
  });
}
function invoke(name, args) {
  const run = ctl('invoke', name, ...(args === undefined ? [] : [JSON.stringify(args)]));
  assert.equal(run.status, 0, `${name}: ${run.out}${run.err}`);
  return JSON.parse(run.out.trim().split('\n').at(-1));
}

// The test code-signing root goes into the machine's trusted roots the way Windows keeps them in the
// registry: the certificate as a serialized property (CERT_CERT_PROP_ID) under its SHA-1 thumbprint. The
// development build asks every plug-in installer for its publisher's Authenticode signature under it.
function trustTestRoot() {
  const der = fs.readFileSync(path.join(signedPrograms, 'ca.der'));
  const header = Buffer.alloc(12);
  header.writeUInt32LE(0x20, 0);
  header.writeUInt32LE(1, 4);
  header.writeUInt32LE(der.length, 8);
  const thumbprint = crypto.createHash('sha1').update(der).digest('hex').toUpperCase();
  const trusted = spawnSync('wine', ['reg', 'add', `HKLM\\SOFTWARE\\Microsoft\\SystemCertificates\\ROOT\\Certificates\\${thumbprint}`,
    '/v', 'Blob', '/t', 'REG_BINARY', '/d', Buffer.concat([header, der]).toString('hex'), '/f'], { encoding: 'utf8' });
  assert.equal(trusted.status, 0, trusted.stdout + trusted.stderr);
}

before(async () => {
  scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'porvik-wine-journey-'));
  trustTestRoot();
  // The release on offer is the setup program's stand-in, signed with the build's development key.
  standin = spawn(standinProgram, ['--auto-approve', '--interval', '1', '--release-archive', setupStandin,
    '--release-key', releaseKey, '--release-version', '9.0.0', '--tls-cert', path.join(devUpdates, 'server.pem'),
    '--tls-key', path.join(devUpdates, 'server.key'), '--tls-port', '0'], { stdio: ['ignore', 'pipe', 'inherit'] });
  const lines = createInterface({ input: standin.stdout })[Symbol.asyncIterator]();
  const ended = new Promise((_, reject) => standin.once('exit', (code) => reject(new Error(`the stand-in ended with ${code}`))));
  apiUrl = (await Promise.race([lines.next(), ended])).value;
  // By name: the build's Schannel matches only names against the certificate.
  httpsUrl = (await Promise.race([lines.next(), ended])).value.replace('127.0.0.1', 'localhost');
});

after(() => {
  standin?.kill('SIGTERM');
  fs.rmSync(scratch, { recursive: true, force: true });
});

test('signs in, keeping the session in the Credential Manager', () => {
  const signIn = ctl('sign-in');
  assert.equal(signIn.status, 0, signIn.out + signIn.err);
  assert.match(signIn.out, new RegExp(`Signed in as ${demoEmail.replaceAll('.', '\\.')}\\.`));
  const whoami = ctl('whoami');
  assert.equal(whoami.status, 0, whoami.err);
  assert.equal(whoami.out.trim(), demoEmail);
  // Wine keeps generic credentials in the user's registry, under the credential's target name.
  const stored = spawnSync('wine', ['reg', 'query', 'HKCU\\Software\\Wine\\Credential Manager'], { encoding: 'utf8' });
  assert.match(stored.stdout, /device\.com\.velmora\.porvik/);
});

test('syncs into a folder named with letters outside ASCII and an apostrophe', () => {
  invoke('set_sync_folder', { folder: syncFolder });
  assert.equal(invoke('sync_settings').folder, syncFolder);

  const first = ctl('sync');
  assert.equal(first.status, 0, first.out + first.err);
  assert.match(first.out, /Downloaded 60, up to date 0, removed 0, failed 0\./);

  const files = invoke('local_files');
  assert.equal(files.length, 60);
  for (const file of files) {
    const expected = `${syncFolder}\\${file.packCode}\\${file.path.replaceAll('/', '\\')}`;
    assert.equal(file.localPath, expected);
    const onLinux = path.join(syncFolderOnLinux, file.packCode, ...file.path.split('/'));
    assert.equal(fs.statSync(onLinux).size, file.bytes, onLinux);
  }

  const second = ctl('sync');
  assert.equal(second.status, 0, second.out + second.err);
  assert.match(second.out, /Downloaded 0, up to date 60, removed 0, failed 0\./);
});

test('syncs into a folder so deep that every path is past 260 characters, and finds it all in place again', () => {
  const parts = ['Long folder', 'of sounds', 'kept deep'].map((word) => `${word} ${'x'.repeat(90)}`);
  const deepFolder = ['C:\\users\\Zoë', ...parts].join('\\');
  invoke('set_sync_folder', { folder: deepFolder });

  const first = ctl('sync');
  assert.equal(first.status, 0, first.out + first.err);
  assert.match(first.out, /Downloaded 60, up to date 0, removed 0, failed 0\./);

  const files = invoke('local_files');
  assert.equal(files.length, 60);
  for (const file of files) {
    assert.equal(file.localPath, `${deepFolder}\\${file.packCode}\\${file.path.replaceAll('/', '\\')}`);
    assert.ok(file.localPath.length > 260, file.localPath);
    const onLinux = path.join(prefix, 'drive_c', 'users', 'Zoë', ...parts, file.packCode, ...file.path.split('/'));
    assert.equal(fs.statSync(onLinux).size, file.bytes, onLinux);
  }

  const second = ctl('sync');
  assert.equal(second.status, 0, second.out + second.err);
  assert.match(second.out, /Downloaded 0, up to date 60, removed 0, failed 0\./);
});

// A WAV file's form and length, from its fmt and data chunks.
function wavForm(file) {
  const bytes = fs.readFileSync(file);
  assert.equal(bytes.toString('latin1', 0, 4), 'RIFF', file);
  assert.equal(bytes.toString('latin1', 8, 12), 'WAVE', file);
  const form = {};
  for (let at = 12; at + 8 <= bytes.length;) {
    const id = bytes.toString('latin1', at, at + 4);
    const size = bytes.readUInt32LE(at + 4);
    if (id === 'fmt ') {
      form.channels = bytes.readUInt16LE(at + 10);
      form.rate = bytes.readUInt32LE(at + 12);
      form.blockAlign = bytes.readUInt16LE(at + 20);
      form.bits = bytes.readUInt16LE(at + 22);
    } else if (id === 'data') {
      form.frames = size / form.blockAlign;
    }
    at += 8 + size + (size & 1);
  }
  return form;
}

// A Windows path below C: as the build machine sees it inside the prefix.
const onLinux = (windowsPath) => path.join(prefix, 'drive_c', ...windowsPath.replace(/^C:\\/i, '').split('\\'));

test('matches a synced loop to a project tempo and key: a copy in the cache with the new length', () => {
  // The library is still the one synced into the folder past 260 characters.
  const loop = invoke('local_files').find((file) => file.name === 'Glass Progression');
  assert.ok(loop, 'the demo library has Glass Progression');
  assert.equal(loop.bpm, 90);
  assert.ok(loop.localPath.length > 260, loop.localPath);

  const matched = ctl('match', loop.sampleId, '--bpm', '124', '--key', 'F minor');
  assert.equal(matched.status, 0, matched.out + matched.err);
  assert.equal(matched.err, '124 BPM \u00B7 -4\n');
  const copy = matched.out.trim();
  assert.match(copy, /^C:\\users\\[^\\]+\\AppData\\Local\\.*\\match\\[0-9a-f]{64}-124--4\\Glass Progression \(124 BPM, F minor\)\.wav$/);

  const source = wavForm(onLinux(loop.localPath));
  const stretched = wavForm(onLinux(copy));
  assert.deepEqual({ ...stretched, frames: 0 }, { ...source, frames: 0 });
  assert.equal(stretched.frames, Math.round((source.frames * 90) / 124));

  // Asked again, the copy kept is the answer.
  const again = ctl('match', loop.sampleId, '--bpm', '124', '--key', 'F minor');
  assert.equal(again.status, 0, again.out + again.err);
  assert.equal(again.out.trim(), copy);
});

test("reads the plug-in inventory from Wine's registry, both views", () => {
  const uninstall = 'HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall';
  const add = (slug, version, view) => {
    const run = spawnSync('wine', ['reg', 'add', `${uninstall}\\com.velmora.${slug}_is1`, '/v', 'DisplayVersion',
      '/t', 'REG_SZ', '/d', version, '/f', `/reg:${view}`], { encoding: 'utf8' });
    assert.equal(run.status, 0, run.stdout + run.stderr);
  };
  add('Tiderunner', '2.0.0', 64);
  add('emberverb', '0.9.1', 32);
  add('tiderunner', '1.0.0', 32);  // the 64-bit view's entry of the same plug-in wins
  assert.deepEqual(invoke('installed_plugins'), [
    { slug: 'emberverb', version: '0.9.1' },
    { slug: 'tiderunner', version: '2.0.0' },
  ]);
  for (const [slug, view] of [['Tiderunner', 64], ['emberverb', 32], ['tiderunner', 32]]) {
    spawnSync('wine', ['reg', 'delete', `${uninstall}\\com.velmora.${slug}_is1`, '/f', `/reg:${view}`]);
  }
});

test('installs a plug-in through PowerShell by its full path, never one from the working folder', async () => {
  const system32 = path.join(prefix, 'drive_c', 'windows', 'system32');
  const powershellFolder = path.join(system32, 'WindowsPowerShell', 'v1.0');
  fs.mkdirSync(powershellFolder, { recursive: true });
  fs.copyFileSync(powershellStandin, path.join(powershellFolder, 'powershell.exe'));
  // A program of that name in the working folder must not be the one that runs.
  fs.copyFileSync(decoy, path.join(scratch, 'powershell.exe'));

  // A real program signed by the test publisher, as every installer must be here, with its minisign signature.
  await post('/_standin/plugins', { slug: 'mosswave', installerFile: path.join(signedPrograms, 'publisher.exe') });
  const record = path.join(scratch, 'powershell-arguments.txt');
  const run = wine([porvikctl, 'install', 'mosswave'], { PORVIK_POWERSHELL_RECORD: `Z:${record.replaceAll('/', '\\')}` });
  assert.equal(run.status, 0, run.out + run.err);
  const args = fs.readFileSync(record, 'utf8').split('\n');
  assert.deepEqual(args.slice(0, 5), ['-NoProfile', '-NonInteractive', '-ExecutionPolicy', 'Bypass', '-Command']);
  assert.match(args[5], /^\$p = Start-Process -FilePath 'C:\\users\\[^']+\\velmora-install-[^\\']+\\velmora-mosswave-\d+\.exe' -ArgumentList '\/VERYSILENT','\/SUPPRESSMSGBOXES','\/NORESTART' -Verb RunAs -Wait -PassThru; exit \$p\.ExitCode$/);
  assert.equal(args[6], 'end');
  // A real program's entry names no version (the PowerShell stand-in cannot know it).
  const installed = invoke('installed_plugins');
  assert.deepEqual(installed.find((p) => p.slug === 'mosswave'), { slug: 'mosswave', version: '' });
});

test('installs a verified release by starting its setup program and ending; a refused one changes nothing', async () => {
  const program = path.join(scratch, 'Velmora Porvik');
  fs.mkdirSync(program);
  fs.copyFileSync(updateJourney, path.join(program, 'update_journey.exe'));
  fs.writeFileSync(path.join(program, 'settings.ini'), 'kept');
  const before = fs.readdirSync(program).map((f) => [f, fs.readFileSync(path.join(program, f))]);
  const temp = path.join(prefix, 'drive_c', 'users', os.userInfo().username, 'Temp');
  const record = path.join(scratch, 'setup-arguments.txt');
  const manifest = `${httpsUrl}/porvik/latest.json`;
  const check = () => wine([path.join(program, 'update_journey.exe'), manifest],
    { PORVIK_SETUP_RECORD: `Z:${record.replaceAll('/', '\\')}` });
  const scenario = (name) => post('/_standin/releases', { scenario: name });

  for (const name of ['bad-signature', 'wrong-key', 'other-version', 'no-version', 'plugin-signature']) {
    await scenario(name);
    const refused = check();
    assert.equal(refused.status, 1, name + refused.out + refused.err);
    assert.match(refused.out, /^failed: /);
    assert.equal(fs.existsSync(record), false, name);
    assert.deepEqual(fs.readdirSync(program).map((f) => [f, fs.readFileSync(path.join(program, f))]), before);
  }

  await scenario('newer');
  const installed = check();
  assert.equal(installed.status, 0, installed.out + installed.err);
  assert.equal(installed.out, '');
  // ShellExecuteW returns before the setup program has run.
  for (let i = 0; i < 100 && !fs.existsSync(record); i++) await new Promise((r) => setTimeout(r, 100));
  assert.deepEqual(fs.readFileSync(record, 'utf8').split('\n'), ['/P', '/UPDATE', '/R', '/ARGS', manifest, 'end', '']);
  // Only the folder the setup program runs from is left in the temporary folder.
  assert.deepEqual(fs.readdirSync(temp).filter((f) => /^(velmora|porvik)-update-/.test(f)).map((f) => f.split('-')[0]),
    ['porvik']);
});

test('needs the minisign signature of every installer, and the configured publisher\'s Authenticode signature as well', async () => {
  const record = path.join(scratch, 'authenticode-powershell.txt');
  const install = () => wine([porvikctl, 'install', 'tiderunner'], { PORVIK_POWERSHELL_RECORD: `Z:${record.replaceAll('/', '\\')}` });
  const program = (name) => path.join(signedPrograms, name);
  const notByPublisher = /The installer isn't signed by Velmora's publisher\./;
  const cases = [
    // No minisign signature: nothing stands in for it, not even the publisher's Authenticode signature.
    { switches: { installerFile: program('publisher.exe'), noSignature: true },
      refused: /The installer's signature couldn't be downloaded \(404 Not Found\)\./ },
    { switches: { installerFile: program('publisher.exe'), wrongSignature: true }, refused: /The installer isn't signed by Velmora\./ },
    // A valid minisign signature, but not the publisher's key: another publisher, or its very name on another key.
    { switches: { installerFile: program('other.exe') }, refused: notByPublisher },
    { switches: { installerFile: program('namesake.exe') }, refused: notByPublisher },
    { switches: { installerFile: program('untrusted.exe') }, refused: notByPublisher },
    { switches: { installerFile: program('tampered.exe') }, refused: notByPublisher },
    { switches: { installerFile: program('unsigned.exe') }, refused: notByPublisher },
    { switches: { installerFile: program('publisher.exe') } },
  ];
  for (const c of cases) {
    await post('/_standin/plugins', { slug: 'tiderunner', ...c.switches });
    fs.rmSync(record, { force: true });
    const run = install();
    const what = JSON.stringify(c.switches) + run.out + run.err;
    if (!c.refused) {
      assert.equal(run.status, 0, what);
      assert.equal(fs.readFileSync(record, 'utf8').split('\n').length, 8, what);
      // The entry names no version, so the service's is recorded.
      assert.deepEqual(invoke('installed_plugins').find((p) => p.slug === 'tiderunner'), { slug: 'tiderunner', version: '' });
    } else {
      assert.equal(run.status, 1, what);
      assert.match(run.out + run.err, c.refused, what);
      assert.equal(fs.existsSync(record), false, what);
    }
  }
});
