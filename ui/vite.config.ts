import { defineConfig } from 'vitest/config';

// The platform whose words the page uses ("Show in Explorer" or "Show in Files", …) and whose
// plug-in releases it offers. The Windows build keeps its texts; everything else reads as Linux.
const platform = process.env.PORVIK_PLATFORM === 'windows' ? 'windows' : 'linux';
// The service's web site as the user knows it; shown in the sign-in and empty-library texts.
const siteName = process.env.PORVIK_SITE_NAME || 'velmora.com';

export default defineConfig(({ command }) => ({
  base: './',
  define: {
    __PLATFORM__: JSON.stringify(platform),
    __SITE_NAME__: JSON.stringify(siteName),
    // The fake core runs the page in a plain browser: in development, tests and the benchmark only.
    __FAKE_BRIDGE__: JSON.stringify(command === 'serve' || process.env.PORVIK_FAKE_BRIDGE === '1'),
  },
  oxc: { jsx: { runtime: 'automatic', importSource: 'preact' } },
  build: {
    target: 'chrome102',
    outDir: process.env.PORVIK_UI_OUT_DIR || 'dist',
    emptyOutDir: true,
    assetsInlineLimit: 0,
  },
  test: {
    include: ['tests/unit/**/*.test.ts', 'tests/unit/**/*.test.tsx'],
    environment: 'node',
  },
}));
