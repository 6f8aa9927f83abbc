// How ctest runs an end-to-end test file: skipped (exit 77) where it cannot run, and run once more when
// it fails. A real program on a virtual display shares the machine with everything else a CI run does,
// and now and then an input event or a window arrives late; a pass the second time is reported loudly as
// flaky (never hidden), a second failure fails.
import { spawnSync } from 'node:child_process';
import { existsSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const kSkip = 77;
const e2eFolder = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');

export function skip(why) {
  console.log(`skipped: ${why}`);
  process.exit(kSkip);
}

/** Skips without a display or without the npm packages the harness needs. */
export function skipUnlessRunnable() {
  if (!process.env.DISPLAY) skip('no display; run through scripts/with-test-env');
  if (!existsSync(path.join(e2eFolder, 'node_modules', 'chrome-remote-interface'))) {
    skip('tests/e2e npm packages missing; run scripts/bootstrap');
  }
}

/** Runs node's test runner over `files`, one test at a time; the exit code for ctest. */
export function runTestFiles(files, cwd, extraArgs = []) {
  const args = ['--test', '--test-concurrency=1', ...extraArgs, ...files];
  const first = spawnSync(process.execPath, args, { stdio: 'inherit', cwd });
  if (first.status === 0) return 0;
  console.log('\n# FAILED: running the file once more to tell a flaky failure from a real one\n');
  const second = spawnSync(process.execPath, args, { stdio: 'inherit', cwd });
  if (second.status === 0) {
    console.log('\n# FLAKY: failed the first time, passed the second time; see the first run above\n');
    return 0;
  }
  return second.status ?? 1;
}
