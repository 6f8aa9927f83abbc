import { mkdtempSync, rmSync } from 'node:fs';
import { createReadStream, existsSync, statSync } from 'node:fs';
import { createServer, type Server } from 'node:http';
import { tmpdir } from 'node:os';
import { extname, join, resolve } from 'node:path';
import { chromium, type Browser, type Page } from 'playwright-core';
import { build } from 'vite';
import type { FakeScenario } from '../../src/fake_bridge';
import { kDemoMode } from '../../vite.config';

export type Platform = 'linux' | 'windows';

const uiRoot = resolve(__dirname, '../..');
const kChromium = process.env.PORVIK_CHROMIUM || '/usr/bin/chromium';

/** Builds the page as the product does but in the demo mode, with the fake core, for one platform's words. */
export async function buildPage(platform: Platform, outDir: string): Promise<void> {
  const saved = { ...process.env };
  process.env.PORVIK_PLATFORM = platform;
  process.env.PORVIK_UI_OUT_DIR = outDir;
  try {
    const configFile = join(uiRoot, 'vite.config.ts');
    await build({ root: uiRoot, configFile, mode: kDemoMode, logLevel: 'error' });
  } finally {
    for (const k of ['PORVIK_PLATFORM', 'PORVIK_UI_OUT_DIR']) {
      if (saved[k] === undefined) delete process.env[k];
      else process.env[k] = saved[k];
    }
  }
}

const kTypes: Record<string, string> = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript',
  '.css': 'text/css',
  '.png': 'image/png',
};

/** Serves a folder on loopback; the address ends with '/'. */
export async function serve(dir: string): Promise<{ url: string; close: () => Promise<void> }> {
  const server: Server = createServer((req, res) => {
    const path = decodeURIComponent(new URL(req.url ?? '/', 'http://x').pathname);
    const file = join(dir, path === '/' ? 'index.html' : path);
    if (!file.startsWith(dir) || !existsSync(file) || !statSync(file).isFile()) {
      res.writeHead(404).end();
      return;
    }
    res.writeHead(200, { 'content-type': kTypes[extname(file)] ?? 'application/octet-stream' });
    createReadStream(file).pipe(res);
  });
  await new Promise<void>((r) => server.listen(0, '127.0.0.1', r));
  const address = server.address();
  const port = typeof address === 'object' && address ? address.port : 0;
  return { url: `http://127.0.0.1:${port}/`, close: () => new Promise((r) => server.close(() => r())) };
}

/** Debian's Chromium; playwright gives every launch a fresh, empty profile folder of its own. */
export async function launchChromium(): Promise<{ browser: Browser; close: () => Promise<void> }> {
  const browser = await chromium.launch({
    executablePath: kChromium,
    headless: true,
    args: [
      '--headless',
      '--no-sandbox',
      '--disable-gpu',
      '--disable-quic',
      '--no-first-run',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
      '--autoplay-policy=no-user-gesture-required',
    ],
  });
  return {
    browser,
    close: async () => {
      await browser.close();
    },
  };
}

export interface Site {
  browser: Browser;
  urls: Record<Platform, string>;
  /** Closes the pages opened so far (call after each test). */
  closePages: () => Promise<void>;
  close: () => Promise<void>;
}

/** Both platform builds served, and one browser. */
export async function startSite(platforms: Platform[] = ['linux', 'windows']): Promise<Site> {
  const root = mkdtempSync(join(tmpdir(), 'porvik-page-'));
  const urls = {} as Record<Platform, string>;
  const servers: { close: () => Promise<void> }[] = [];
  for (const platform of platforms) {
    const dir = join(root, platform);
    await buildPage(platform, dir);
    const s = await serve(dir);
    servers.push(s);
    urls[platform] = s.url;
  }
  const chrome = await launchChromium();
  return {
    browser: chrome.browser,
    urls,
    closePages: async () => {
      for (const c of chrome.browser.contexts()) await c.close();
    },
    close: async () => {
      await chrome.close();
      for (const s of servers) await s.close();
      rmSync(root, { recursive: true, force: true });
    },
  };
}

export interface OpenOptions {
  platform?: Platform;
  colorScheme?: 'light' | 'dark';
  width?: number;
  height?: number;
  /** Installs Playwright's fake clock before the page loads, so tests move time with `page.clock`. */
  clock?: boolean;
}

/** Opens the page in a window of the program's size, with the fake core set up by `scenario`. */
export async function openPage(site: Site, scenario: FakeScenario, options: OpenOptions = {}): Promise<Page> {
  const context = await site.browser.newContext({
    viewport: { width: options.width ?? 400, height: options.height ?? 580 },
    colorScheme: options.colorScheme ?? 'light',
    deviceScaleFactor: 1,
  });
  await context.addInitScript((s) => {
    (window as unknown as { __PORVIK_FAKE_SCENARIO__: unknown }).__PORVIK_FAKE_SCENARIO__ = s;
  }, scenario);
  const page = await context.newPage();
  page.on('pageerror', (e) => console.error('page error:', e));
  if (options.clock) await page.clock.install();
  await page.goto(site.urls[options.platform ?? 'linux']);
  return page;
}

/**
 * Runs `fn` against the page's fake core. It goes in as source text: the page's security policy
 * forbids eval, but not the DevTools protocol's own evaluation.
 */
export function fake<T>(page: Page, fn: (core: import('../../src/fake_bridge').FakeCore, arg: any) => T, arg?: unknown): Promise<T> {
  return page.evaluate(`(${fn.toString()})(window.__porvikFake, ${JSON.stringify(arg ?? null)})`) as Promise<T>;
}
