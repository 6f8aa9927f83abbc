import { execFileSync } from 'node:child_process';
import { mkdtempSync, readdirSync, readFileSync, rmSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, relative, resolve } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';

// The page the program ships must never be able to show made-up sounds: the demo core exists for the
// dev server and the test builds only. This builds the page with the packaging's own command and looks
// for anything of the fake in what comes out, not just for a way to reach it.

const uiRoot = resolve(__dirname, '../..');
const srcRoot = join(uiRoot, 'src');

/** The fake core's modules: every `fake_*` file of the page's sources. */
const fakeModules = readdirSync(srcRoot)
  .filter((name) => /^fake_.*\.tsx?$/.test(name))
  .map((name) => name.replace(/\.tsx?$/, ''));

/** Texts each fake module holds and no other source of the page does (checked below). */
const kMarkers: { module: string; text: string }[] = [
  { module: 'fake_bridge', text: 'demo@velmora.test' },
  { module: 'fake_bridge', text: 'KMTV-4QXR' },
  { module: 'fake_bridge', text: '__porvikFake' },
  { module: 'fake_bridge', text: '__PORVIK_FAKE_SCENARIO__' },
  { module: 'fake_library', text: 'NEON-DRUMS' },
  { module: 'fake_library', text: 'prod-tapewarm' },
  { module: 'fake_tone', text: 'RIFF' },
];

function filesUnder(dir: string): string[] {
  return readdirSync(dir).flatMap((name) => {
    const path = join(dir, name);
    return statSync(path).isDirectory() ? filesUnder(path) : [path];
  });
}

function moduleOf(path: string): string {
  return relative(srcRoot, path).replace(/\.tsx?$/, '');
}

describe('the markers', () => {
  const sources = filesUnder(srcRoot).filter((p) => /\.tsx?$/.test(p));

  it('name every fake module', () => {
    expect(fakeModules.length).toBeGreaterThan(0);
    for (const module of fakeModules) expect(kMarkers.map((m) => m.module)).toContain(module);
  });

  it.each(kMarkers)('$text is in $module and in no other source', ({ module, text }) => {
    const holders = sources.filter((p) => readFileSync(p, 'utf8').includes(text)).map(moduleOf);
    expect(holders).toEqual([module]);
  });
});

describe('the product bundle', () => {
  let outDir = '';
  let files: { name: string; text: string }[] = [];

  beforeAll(() => {
    outDir = mkdtempSync(join(tmpdir(), 'porvik-product-page-'));
    // The command scripts/build and scripts/package run, into a folder of the test's own.
    execFileSync('npm', ['run', '--silent', 'build'], {
      cwd: uiRoot,
      env: { ...process.env, PORVIK_UI_OUT_DIR: outDir },
      stdio: ['ignore', 'ignore', 'inherit'],
    });
    files = filesUnder(outDir).map((p) => ({ name: relative(outDir, p), text: readFileSync(p, 'latin1') }));
  }, 180_000);

  afterAll(() => {
    if (outDir) rmSync(outDir, { recursive: true, force: true });
  });

  it('holds the page', () => {
    expect(files.map((f) => f.name)).toContain('index.html');
    expect(files.some((f) => f.name.endsWith('.js'))).toBe(true);
  });

  it('names no fake module', () => {
    for (const { name, text } of files) {
      for (const module of fakeModules) {
        expect(name, `${name} is named after ${module}`).not.toContain(module);
        expect(text.includes(module), `${name} names ${module}`).toBe(false);
      }
    }
  });

  it('holds none of the fake modules\' texts', () => {
    for (const { name, text } of files) {
      for (const marker of kMarkers) {
        expect(text.includes(marker.text), `${name} holds ${marker.module}'s "${marker.text}"`).toBe(false);
      }
    }
  });

  it('lets media come only through the shell, not the fake\'s blob tones', () => {
    const html = files.find((f) => f.name === 'index.html')!.text;
    expect(html).toMatch(/media-src porvik-file:;/);
  });
});
