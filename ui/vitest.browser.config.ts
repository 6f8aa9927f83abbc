import { defineConfig } from 'vitest/config';

// The page in Debian's Chromium, driven by playwright-core; one browser at a time on small machines.
export default defineConfig({
  test: {
    include: ['tests/browser/**/*.test.ts'],
    environment: 'node',
    testTimeout: 30_000,
    hookTimeout: 120_000,
    fileParallelism: false,
  },
});
