// ctest's entry to one end-to-end test file: `node run.mjs shell.test.mjs`. Skips (exit 77) where the
// tests cannot run: no display (run them through scripts/with-test-env), no program built, or no npm
// packages installed (scripts/bootstrap installs them).
import { existsSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

import { runWithOneRetry } from './lib/retry.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const kSkip = 77;

function skip(why) {
  console.log(`skipped: ${why}`);
  process.exit(kSkip);
}

if (!process.env.DISPLAY) skip('no display; run through scripts/with-test-env');
if (!existsSync(path.join(here, 'node_modules', 'chrome-remote-interface'))) skip('npm packages missing; run scripts/bootstrap');
const { kProgram } = await import('./lib/app.mjs');
if (!existsSync(kProgram)) skip(`${kProgram} is not built`);

const files = process.argv.slice(2).map((f) => path.resolve(here, f));
process.exit(runWithOneRetry(['--test', '--test-concurrency=1', ...files], here));
