// Waiting by polling for a condition, never by sleeping for a guessed time: CI machines are slow and busy.
export const kWait = Number(process.env.PORVIK_E2E_WAIT_MS ?? 30000);

export function delay(ms) {
  return new Promise((resolve) => setTimeout(resolve, ms));
}

/** Polls `probe` until it answers something truthy, and answers that; fails after `timeout` ms. */
export async function waitFor(what, probe, { timeout = kWait, every = 50 } = {}) {
  const deadline = Date.now() + timeout;
  let last;
  for (;;) {
    try {
      last = await probe();
      if (last) return last;
    } catch (e) {
      last = e;
    }
    if (Date.now() > deadline) throw new Error(`timed out after ${timeout} ms waiting for ${what} (last: ${last})`);
    await delay(every);
  }
}
