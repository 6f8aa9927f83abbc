import { defineConfig } from 'vitest/config';

// The page's speed in real Chromium with a large library. Prints figures; asserts only on structure.
export default defineConfig({
  test: {
    include: ['bench/**/*.bench.test.ts'],
    environment: 'node',
    testTimeout: 600_000,
    hookTimeout: 120_000,
  },
});
