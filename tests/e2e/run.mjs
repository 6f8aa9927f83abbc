// ctest's entry to one end-to-end test file: `node run.mjs shell.test.mjs`. Skips (exit 77) where the
// tests cannot run: no display (run them through scripts/with-test-env), no program built, or no npm
// packages installed (scripts/bootstrap installs them).
import { existsSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

import { runTestFiles, skip, skipUnlessRunnable } from './lib/runner.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));

skipUnlessRunnable();
const { kProgram } = await import('./lib/app.mjs');
if (!existsSync(kProgram)) skip(`${kProgram} is not built`);

const files = process.argv.slice(2).map((f) => path.resolve(here, f));
process.exit(runTestFiles(files, here));
