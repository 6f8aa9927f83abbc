import type { PollResult } from './bridge';

/** How long a "slowDown" answer lengthens the wait between polls. */
export const kSlowDownStepMs = 5000;

export type PollOutcome =
  | { kind: 'signedIn'; email: string }
  | { kind: 'denied' }
  | { kind: 'expired' }
  | { kind: 'failed'; reason: unknown };

export interface Timers {
  setTimeout(fn: () => void, ms: number): unknown;
  clearTimeout(handle: unknown): void;
}

const realTimers: Timers = {
  setTimeout: (fn, ms) => globalThis.setTimeout(fn, ms),
  clearTimeout: (h) => globalThis.clearTimeout(h as ReturnType<typeof setTimeout>),
};

/**
 * Polls a shown sign-in code: the first poll one interval after the code appears, the next one
 * interval after each answer (never two at once), each "slowDown" lengthening every later wait.
 * Once stopped, a late answer is dropped, so a cancel always wins.
 */
export class SignInPoller {
  private delayMs: number;
  private timer: unknown = null;
  private stopped = false;

  constructor(
    intervalSeconds: number,
    private readonly poll: () => Promise<PollResult>,
    private readonly onOutcome: (outcome: PollOutcome) => void,
    private readonly timers: Timers = realTimers,
  ) {
    this.delayMs = intervalSeconds * 1000;
  }

  start(): void {
    this.schedule();
  }

  stop(): void {
    this.stopped = true;
    if (this.timer !== null) this.timers.clearTimeout(this.timer);
    this.timer = null;
  }

  private schedule(): void {
    if (this.stopped) return;
    this.timer = this.timers.setTimeout(() => {
      this.timer = null;
      void this.pollOnce();
    }, this.delayMs);
  }

  private async pollOnce(): Promise<void> {
    let answer: PollResult;
    try {
      answer = await this.poll();
    } catch (reason) {
      if (!this.stopped) this.finish({ kind: 'failed', reason });
      return;
    }
    if (this.stopped) return;
    switch (answer?.status) {
      case 'signedIn':
        return this.finish({ kind: 'signedIn', email: answer.email ?? '' });
      case 'denied':
        return this.finish({ kind: 'denied' });
      case 'expired':
        return this.finish({ kind: 'expired' });
      case 'slowDown':
        this.delayMs += kSlowDownStepMs;
        break;
      default:
        break;
    }
    this.schedule();
  }

  private finish(outcome: PollOutcome): void {
    this.stop();
    this.onOutcome(outcome);
  }
}
