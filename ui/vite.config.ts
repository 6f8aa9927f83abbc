import type { Plugin } from 'vite';
import { defineConfig } from 'vitest/config';

// The platform whose words the page uses ("Show in Explorer" or "Show in Files", …) and whose
// plug-in releases it offers. The Windows build keeps its texts; everything else reads as Linux.
const platform = process.env.PORVIK_PLATFORM === 'windows' ? 'windows' : 'linux';
// The service's web site as the user knows it; shown in the sign-in and empty-library texts.
const siteName = process.env.PORVIK_SITE_NAME || 'velmora.com';

// The mode of the test builds (`vite build --mode demo`): the product's page, but on the fake core in a plain
// browser. main.tsx picks the fake by this mode and by the dev server's ("development"); `vite build` (mode
// "production", what scripts/build and scripts/package run) leaves it out.
export const kDemoMode = 'demo';

/**
 * The built page's content security policy: its own scripts and styles only, and media only through the
 * shell's local-file protocol (the fake core's tones are blobs, so test builds allow those too).
 */
function contentSecurityPolicy(demo: boolean): Plugin {
  const media = demo ? 'porvik-file: blob: data:' : 'porvik-file:';
  const policy = [
    "default-src 'self'",
    "script-src 'self'",
    "style-src 'self'",
    "img-src 'self' data:",
    `media-src ${media}`,
    "connect-src 'self'",
    "object-src 'none'",
    "base-uri 'none'",
    "form-action 'none'",
  ].join('; ');
  return {
    name: 'porvik-content-security-policy',
    apply: 'build',
    transformIndexHtml: () => [
      { tag: 'meta', attrs: { 'http-equiv': 'Content-Security-Policy', content: policy }, injectTo: 'head-prepend' },
    ],
  };
}

export default defineConfig(({ mode }) => ({
  base: './',
  define: {
    __PLATFORM__: JSON.stringify(platform),
    __SITE_NAME__: JSON.stringify(siteName),
  },
  plugins: [contentSecurityPolicy(mode === kDemoMode)],
  oxc: { jsx: { runtime: 'automatic', importSource: 'preact' } },
  build: {
    target: 'chrome102',
    outDir: process.env.PORVIK_UI_OUT_DIR || 'dist',
    emptyOutDir: true,
    assetsInlineLimit: 0,
  },
  test: {
    include: ['tests/unit/**/*.test.ts', 'tests/unit/**/*.test.tsx', 'tests/bundle/**/*.test.ts'],
    environment: 'node',
  },
}));
