import { writeFileSync } from 'node:fs';
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, expect, it } from 'vitest';
import { openPage, startSite, type Site } from '../tests/browser/harness';

// With a large library: how long one keystroke in the search box takes to update the list (script,
// style and layout, measured in the page), and how long opening a big pack takes. Only the rows in
// view may be in the document. PORVIK_BENCH_SMOKE=1 runs a small, quick version for the test suite.
// PORVIK_BENCH_TRACE=FILE records a Chromium trace of the typing (script, garbage collection, style,
// layout, and each keystroke as a user-timing span named by what the box held), for chrome://tracing
// or the DevTools performance panel.

const smoke = process.env.PORVIK_BENCH_SMOKE === '1';
// The library sizes measured, one after another in the same browser; PORVIK_BENCH_SOUNDS picks one.
const kSizes = process.env.PORVIK_BENCH_SOUNDS ? [Number(process.env.PORVIK_BENCH_SOUNDS)] : smoke ? [5_000] : [50_000, 200_000];
const bigPack = smoke ? 500 : 5_000;
const perPack = smoke ? 500 : 1_000;
const keystrokes = smoke ? 24 : 400;
const packOpens = smoke ? 4 : 40;
const kMaxRowsInView = 40;

let site: Site;
beforeAll(async () => {
  site = await startSite(['linux']);
});
afterAll(async () => site?.close());

const traceFile = process.env.PORVIK_BENCH_TRACE;
const kTraceCategories = ['devtools.timeline', 'disabled-by-default-devtools.timeline', 'blink.user_timing', 'v8', 'v8.gc', 'disabled-by-default-v8.gc'];

/**
 * Runs `change` in the page and times it until the list has been rendered and laid out; `label`
 * names its span in a trace.
 */
async function timed(page: Page, change: string, label = 'change'): Promise<{ ms: number; rows: number }> {
  // Source text, not eval inside the page: the page's security policy forbids eval.
  return page.evaluate(`(async () => {
    const t0 = performance.now();
    ${change}
    // Renders are queued as microtasks; a message lands after all of them, before the next frame.
    await new Promise((resolve) => {
      const channel = new MessageChannel();
      channel.port1.onmessage = () => resolve();
      channel.port2.postMessage(null);
    });
    void document.body.offsetHeight;
    performance.measure(${JSON.stringify(label)}, { start: t0 });
    return { ms: performance.now() - t0, rows: document.querySelectorAll('.sound-row').length };
  })()`) as Promise<{ ms: number; rows: number }>;
}

function typeInto(value: string): string {
  return `const input = document.querySelector('.search');
    input.value = ${JSON.stringify(value)};
    input.dispatchEvent(new Event('input', { bubbles: true }));`;
}

const clickPack = (code: string) =>
  `[...document.querySelectorAll('.pack-header')].find((b) => b.textContent.includes(${JSON.stringify(`${code}`)})).click();`;

function stats(values: number[]) {
  const sorted = [...values].sort((a, b) => a - b);
  const at = (q: number) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))]!;
  return { n: values.length, median: round(at(0.5)), p90: round(at(0.9)), max: round(sorted[sorted.length - 1]!) };
}
const round = (x: number) => Math.round(x * 100) / 100;

async function measure(wanted: number) {
  const otherPacks = Math.max(1, Math.round((wanted - bigPack) / perPack));
  const totalFiles = bigPack + otherPacks * perPack;
  const packs = [{ code: 'AAA-BIG', count: bigPack }, ...Array.from({ length: otherPacks }, (_, i) => ({ code: `PACK-${String(i).padStart(2, '0')}`, count: perPack }))];
  const page = await openPage(site, { email: 'bench@example.com', generate: packs });
  await page.locator('.sync-status', { hasText: 'Up to date' }).waitFor({ timeout: 60_000 });
  await page.locator('.pack-header').first().waitFor();
  expect(await page.locator('.filter-count').count()).toBe(0);

  // Scroll the list into view, as a user would before browsing.
  await page.evaluate(() => window.scrollTo(0, document.querySelector('.filters')!.getBoundingClientRect().top + window.scrollY - 8));

  // Typing and deleting words: each step is one keystroke on a flat list of thousands of matches.
  const words = ['warm', 'bass loop', 'tape keys', 'dusty synth', 'e minor'];
  const steps: string[] = [];
  while (steps.length < keystrokes) {
    for (const w of words) {
      for (let i = 1; i <= w.length; i++) steps.push(w.slice(0, i));
      for (let i = w.length - 1; i >= 1; i--) steps.push(w.slice(0, i));
    }
  }
  const typing: number[] = [];
  let maxRows = 0;
  if (traceFile) await site.browser.startTracing(page, { path: traceFile.replace(/\.json$/, `-${wanted}.json`), categories: kTraceCategories });
  for (const value of steps.slice(0, keystrokes)) {
    const r = await timed(page, typeInto(value), `keystroke “${value}”`);
    typing.push(r.ms);
    maxRows = Math.max(maxRows, r.rows);
  }
  if (traceFile) await site.browser.stopTracing();
  const shown = await page.locator('.filter-count').textContent();
  expect(shown).toMatch(new RegExp(` of ${totalFiles.toLocaleString("en-US")} sounds · Clear$`));
  expect(maxRows).toBeLessThanOrEqual(kMaxRowsInView);

  // Back to the grouped view; open and close the big pack, and scroll through it.
  await timed(page, typeInto(''));
  const opening: number[] = [];
  let openRows = 0;
  for (let i = 0; i < packOpens; i++) {
    const r = await timed(page, clickPack('AAA-BIG'));
    if (i % 2 === 0) {
      opening.push(r.ms);
      openRows = Math.max(openRows, r.rows);
    }
  }
  await timed(page, clickPack('AAA-BIG'));
  expect(await page.locator('.pack-header[aria-expanded="true"]').count()).toBe(1);
  const scrolling: number[] = [];
  for (let i = 1; i <= (smoke ? 5 : 60); i++) {
    const r = await timed(page, `window.scrollTo(0, ${i * 900}); window.dispatchEvent(new Event('scroll'));`);
    scrolling.push(r.ms);
    openRows = Math.max(openRows, r.rows);
  }
  expect(openRows).toBeGreaterThan(0);
  expect(openRows).toBeLessThanOrEqual(kMaxRowsInView);

  // Auditioning through the big pack with ↓: selection, the row kept in view, the next sound started.
  await page.evaluate(() => window.scrollTo(0, 0));
  await timed(page, `document.querySelector('[role=listbox]').focus();`);
  const arrows: number[] = [];
  for (let i = 0; i < (smoke ? 20 : 200); i++) {
    const r = await timed(page, `document.querySelector('[role=listbox]').dispatchEvent(new KeyboardEvent('keydown', { key: 'ArrowDown', bubbles: true }));`);
    arrows.push(r.ms);
    openRows = Math.max(openRows, r.rows);
  }
  expect(openRows).toBeLessThanOrEqual(kMaxRowsInView);
  expect(await page.locator('.sound-row.selected').count()).toBe(1);
  const inDocument = await page.evaluate(() => document.querySelectorAll('*').length);

  await page.close();
  return {
    files: totalFiles,
    bigPack,
    keystroke_ms: stats(typing),
    // The slowest keystrokes and what the box held after each, to tell what makes them slow.
    slowest_keystrokes: typing
      .map((ms, i) => ({ text: steps[i]!, ms: round(ms), at: i }))
      .sort((a, b) => b.ms - a.ms)
      .slice(0, 6),
    first_keystroke_ms: round(typing[0]!),
    first_keystrokes_ms: typing.slice(0, 5).map(round),
    open_big_pack_ms: stats(opening),
    scroll_step_ms: stats(scrolling),
    arrow_down_ms: stats(arrows),
    max_rows_in_document: Math.max(maxRows, openRows),
    elements_in_document: inDocument,
    smoke,
  };
}

it(`searches and opens packs in ${kSizes.join(' and ')} sounds`, async () => {
  const report = [];
  for (const total of kSizes) report.push(await measure(total));
  console.log(JSON.stringify(report, null, 2));
  writeFileSync(process.env.PORVIK_BENCH_OUT || '/tmp/porvik-page-bench.json', JSON.stringify(report, null, 2));
});
