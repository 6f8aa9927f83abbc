import type { PollResult, SignInStart } from './bridge';

/** How long a "slowDown" answer lengthens the wait between polls. */
export const kSlowDownStepMs = 5000;

/**
 * The waits a sign-in keeps whatever it is told, as the core keeps them: polls at least a second and at
 * most a minute apart, a code polled for at most an hour; a wait that is not a whole number from 0 up
 * is the usual one.
 */
export const kShortestIntervalSeconds = 1;
export const kLongestIntervalSeconds = 60;
export const kDefaultIntervalSeconds = 5;
export const kLongestCodeLifeSeconds = 3600;
export const kDefaultCodeLifeSeconds = 600;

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

function secondsWithin(value: unknown, fallback: number, low: number, high: number): number {
  const seconds = typeof value === 'number' && Number.isInteger(value) && value >= 0 ? value : fallback;
  return Math.min(Math.max(seconds, low), high);
}

/**
 * Polls a shown sign-in code: the first poll one interval after the code appears, the next one
 * interval after each answer (never two at once), each "slowDown" lengthening every later wait.
 * When the code's life ends it is polled no more and the outcome is "expired"; a poll under way then
 * still has its answer heard. Once stopped, a late answer is dropped, so a cancel always wins.
 */
export class SignInPoller {
  private delayMs: number;
  private readonly lifeMs: number;
  private timer: unknown = null;
  private expiryTimer: unknown = null;
  private polling = false;
  private expired = false;
  private stopped = false;

  constructor(
    code: Pick<SignInStart, 'interval' | 'expiresIn'>,
    private readonly poll: () => Promise<PollResult>,
    private readonly onOutcome: (outcome: PollOutcome) => void,
    private readonly timers: Timers = realTimers,
  ) {
    this.delayMs =
      secondsWithin(code.interval, kDefaultIntervalSeconds, kShortestIntervalSeconds, kLongestIntervalSeconds) * 1000;
    this.lifeMs = secondsWithin(code.expiresIn, kDefaultCodeLifeSeconds, 0, kLongestCodeLifeSeconds) * 1000;
  }

  start(): void {
    this.expiryTimer = this.timers.setTimeout(() => this.expire(), this.lifeMs);
    this.schedule();
  }

  stop(): void {
    this.stopped = true;
    for (const timer of [this.timer, this.expiryTimer]) {
      if (timer !== null) this.timers.clearTimeout(timer);
    }
    this.timer = null;
    this.expiryTimer = null;
  }

  private expire(): void {
    this.expiryTimer = null;
    this.expired = true;
    if (!this.polling) this.finish({ kind: 'expired' });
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
    this.polling = true;
    try {
      answer = await this.poll();
    } catch (reason) {
      if (!this.stopped) this.finish({ kind: 'failed', reason });
      return;
    } finally {
      this.polling = false;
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
    if (this.expired) return this.finish({ kind: 'expired' });
    this.schedule();
  }

  private finish(outcome: PollOutcome): void {
    this.stop();
    this.onOutcome(outcome);
  }
}
