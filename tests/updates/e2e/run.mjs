// ctest's entry to the self-update journeys. Skips (exit 77) where they cannot run: no display (run
// them through scripts/with-test-env), or the end-to-end npm packages are not installed. Arguments are
// passed on to node's test runner (--test-name-pattern=…).
import path from 'node:path';
import { fileURLToPath } from 'node:url';

import { runTestFiles, skipUnlessRunnable } from '../../e2e/lib/runner.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));

skipUnlessRunnable();
process.exit(runTestFiles([path.join(here, 'update_journey.test.mjs')], here, process.argv.slice(2)));
