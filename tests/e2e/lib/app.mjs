// The real program in a fresh profile, started the way a user's session starts it, plus the DevTools
// connection into its page.
import { spawn } from 'node:child_process';
import { chmodSync, existsSync, mkdtempSync, mkdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import CDP from 'chrome-remote-interface';

import { waitFor } from './wait.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
export const kProgram = process.env.PORVIK_SHELL_BIN ?? path.resolve(here, '../../../build/bin/velmora-porvik');
export const kPageUrl = 'porvik://app/index.html';

/** A fresh, empty user profile (HOME and XDG folders) in a temporary folder. */
export class TempProfile {
  constructor() {
    this.root = mkdtempSync(path.join(os.tmpdir(), 'porvik-e2e-'));
    this.home = path.join(this.root, 'home');
    mkdirSync(this.home, { recursive: true });
  }
  get syncFolder() {
    return path.join(this.home, 'Music', 'Velmora');
  }
  env() {
    return {
      HOME: this.home,
      XDG_CONFIG_HOME: path.join(this.home, '.config'),
      XDG_DATA_HOME: path.join(this.home, '.local/share'),
      XDG_CACHE_HOME: path.join(this.home, '.cache'),
    };
  }
  /** The addresses the program asked the browser to open, in order. */
  opened() {
    const file = path.join(this.root, 'opened.txt');
    return existsSync(file) ? readFileSync(file, 'utf8').split('\n').filter(Boolean) : [];
  }
  /** The program's xdg-open, first on its PATH: records the address and ends with `exitCode`, after
   * writing `stderr`. No test ever opens a real browser. */
  opener({ exitCode = 0, stderr = '' } = {}) {
    const bin = path.join(this.root, 'bin');
    mkdirSync(bin, { recursive: true });
    const script = path.join(bin, 'xdg-open');
    writeFileSync(script, `#!/bin/sh\nprintf '%s\\n' "$1" >> ${JSON.stringify(path.join(this.root, 'opened.txt'))}\n` +
      (stderr ? `printf '%s\\n' ${shellQuote(stderr)} >&2\n` : '') + `exit ${exitCode}\n`);
    chmodSync(script, 0o755);
    return bin;
  }
  remove() {
    rmSync(this.root, { recursive: true, force: true });
  }
}

function shellQuote(text) {
  return `'${text.replace(/'/g, `'\\''`)}'`;
}

function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.on('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

/** Starts the program; `exited` settles with { code, signal } when it ends. `opener` is how its
 * xdg-open answers (TempProfile.opener); `program` another copy of the program. */
export async function launch(profile, { extraEnv = {}, args = [], opener = {}, program = kProgram } = {}) {
  const port = await freePort();
  const env = {
    ...process.env,
    ...profile.env(),
    PATH: `${profile.opener(opener)}:${process.env.PATH}`,
    QTWEBENGINE_REMOTE_DEBUGGING: `127.0.0.1:${port}`,
    ...extraEnv,
  };
  // Chromium's sandbox refuses to run as root; the test machines run as root.
  if (process.getuid?.() === 0 && !/--no-sandbox/.test(env.QTWEBENGINE_CHROMIUM_FLAGS ?? '')) {
    env.QTWEBENGINE_CHROMIUM_FLAGS = `${env.QTWEBENGINE_CHROMIUM_FLAGS ?? ''} --no-sandbox`.trim();
  }
  const startedAt = Date.now();
  const child = spawn(program, args, { env, stdio: ['ignore', 'pipe', 'pipe'] });
  let stderr = '';
  child.stderr.on('data', (d) => (stderr += d));
  child.stdout.on('data', () => {});
  const exited = new Promise((resolve) => child.on('exit', (code, signal) => resolve({ code, signal })));
  let done = null;
  exited.then((r) => (done = r));
  return {
    child,
    pid: child.pid,
    port,
    startedAt,
    exited,
    get exit() {
      return done;
    },
    stderr: () => stderr,
    async stop() {
      if (done) return;
      child.kill('SIGTERM');
      const timer = setTimeout(() => child.kill('SIGKILL'), 5000);
      await exited;
      clearTimeout(timer);
    },
  };
}

/** A DevTools client attached to the program's page, once the page has loaded. */
export async function connectPage(app) {
  const target = await waitFor('the page to appear on the DevTools port', async () => {
    const targets = await CDP.List({ host: '127.0.0.1', port: app.port });
    return targets.find((t) => t.type === 'page' && t.url.startsWith('porvik://app/'));
  });
  const client = await CDP({ host: '127.0.0.1', port: app.port, target });
  await client.Runtime.enable();
  await client.Page.enable();
  await waitFor('the page to finish loading', () => evaluate(client, 'document.readyState === "complete"'));
  return client;
}

/** Evaluates an expression (awaiting a promise) in the page and answers its value. */
export async function evaluate(client, expression) {
  const { result, exceptionDetails } = await client.Runtime.evaluate({
    expression,
    awaitPromise: true,
    returnByValue: true,
  });
  if (exceptionDetails) throw new Error(`page threw: ${exceptionDetails.exception?.description ?? exceptionDetails.text}`);
  return result.value;
}

// Opens a web channel of the test's own on the page's transport (it takes the transport over from the
// page's own channel) and calls the shell's object through it, exactly as the page's bridge does.
const kBridgeCall = `async (name, argsJson) => {
  if (!window.__e2e) {
    if (!window.QWebChannel) {
      await new Promise((resolve, reject) => {
        const script = document.createElement('script');
        script.src = 'porvik://app/qwebchannel.js';
        script.onload = resolve;
        script.onerror = () => reject(new Error('qwebchannel.js did not load'));
        document.head.appendChild(script);
      });
    }
    const porvik = await new Promise((resolve) => new QWebChannel(qt.webChannelTransport, (ch) => resolve(ch.objects.porvik)));
    const calls = new Map();
    const events = [];
    porvik.answered.connect((id, ok, json) => {
      const done = calls.get(id);
      if (done) { calls.delete(id); done({ ok, value: JSON.parse(json) }); }
    });
    porvik.eventSent.connect((name, json) => events.push({ name, payload: JSON.parse(json) }));
    window.__e2e = { porvik, calls, events, next: 1e9 };
  }
  const e2e = window.__e2e;
  const id = e2e.next++;
  return await new Promise((resolve) => { e2e.calls.set(id, resolve); e2e.porvik.invoke(id, name, argsJson); });
}`;

/** Invokes a command through the bridge: { ok, value }. */
export function invoke(client, name, args = {}) {
  return evaluate(client, `(${kBridgeCall})(${JSON.stringify(name)}, ${JSON.stringify(JSON.stringify(args))})`);
}

/** The events the page received on the test's channel so far (open it first with any invoke). */
export function eventsSeen(client) {
  return evaluate(client, 'window.__e2e ? window.__e2e.events : []');
}

/** Asks the shell for something that never answers (restart). Does not wait: the process may end
 * before DevTools answers, and then nothing ever does. */
export function invokeWithoutAnswer(client, name) {
  evaluate(client, `window.__e2e.porvik.invoke(1, ${JSON.stringify(name)}, '{}')`).catch(() => {});
}

/** Closes a DevTools client, also one whose program has already ended. */
export async function closePage(client) {
  if (!client) return;
  await Promise.race([client.close().catch(() => {}), new Promise((resolve) => setTimeout(resolve, 2000))]);
}
