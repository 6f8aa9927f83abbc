// ctest's entry to the self-update journeys. Skips (exit 77) where they cannot run: no display (run
// them through scripts/with-test-env), or the end-to-end npm packages are not installed.
import { existsSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

import { runWithOneRetry } from '../../e2e/lib/retry.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const kSkip = 77;

function skip(why) {
  console.log(`skipped: ${why}`);
  process.exit(kSkip);
}

if (!process.env.DISPLAY) skip('no display; run through scripts/with-test-env');
if (!existsSync(path.join(here, '../../e2e/node_modules/chrome-remote-interface'))) skip('tests/e2e npm packages missing');

process.exit(runWithOneRetry(['--test', '--test-concurrency=1', ...process.argv.slice(2),
  path.join(here, 'update_journey.test.mjs')], here));
