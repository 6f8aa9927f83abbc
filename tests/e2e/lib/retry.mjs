// A real program on a virtual display shares the machine with everything else a CI run does, and now
// and then an input event or a window arrives late. A failed run of a test file is run once more; a pass
// the second time is reported loudly as flaky (never hidden), a second failure fails.
import { spawnSync } from 'node:child_process';

export function runWithOneRetry(nodeArgs, cwd) {
  const first = spawnSync(process.execPath, nodeArgs, { stdio: 'inherit', cwd });
  if (first.status === 0) return 0;
  console.log('\n# FAILED: running the file once more to tell a flaky failure from a real one\n');
  const second = spawnSync(process.execPath, nodeArgs, { stdio: 'inherit', cwd });
  if (second.status === 0) {
    console.log('\n# FLAKY: failed the first time, passed the second time; see the first run above\n');
    return 0;
  }
  return second.status ?? 1;
}
