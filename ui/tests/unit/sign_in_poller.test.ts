import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { PollResult } from '../../src/bridge';
import { SignInPoller, type PollOutcome } from '../../src/sign_in_poller';

/** A poll whose answers the test hands out one at a time. */
function scriptedPoll() {
  const sent: number[] = [];
  const pending: { resolve: (r: PollResult) => void; reject: (e: unknown) => void }[] = [];
  const poll = () => {
    sent.push(Date.now());
    return new Promise<PollResult>((resolve, reject) => pending.push({ resolve, reject }));
  };
  const answer = async (r: PollResult | { reject: unknown }) => {
    const p = pending.shift()!;
    if ('reject' in r) p.reject(r.reject);
    else p.resolve(r);
    await vi.advanceTimersByTimeAsync(0);
  };
  return { poll, sent, pending, answer };
}

describe('sign-in polling', () => {
  let outcomes: PollOutcome[];
  beforeEach(() => {
    vi.useFakeTimers({ now: 0 });
    outcomes = [];
  });
  afterEach(() => vi.useRealTimers());

  it('waits one interval, then one interval after each answer, five seconds longer per slowDown', async () => {
    const s = scriptedPoll();
    new SignInPoller({ interval: 5, expiresIn: 600 }, s.poll, (o) => outcomes.push(o)).start();
    await vi.advanceTimersByTimeAsync(4999);
    expect(s.sent).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    expect(s.sent).toEqual([5000]);

    // A slow answer: the next poll counts from the answer, and nothing overlaps meanwhile.
    await vi.advanceTimersByTimeAsync(30_000);
    expect(s.sent).toHaveLength(1);
    await s.answer({ status: 'slowDown' });
    await vi.advanceTimersByTimeAsync(10_000);
    expect(s.sent).toEqual([5000, 45_000]);
    await s.answer({ status: 'slowDown' });
    await vi.advanceTimersByTimeAsync(15_000);
    expect(s.sent).toEqual([5000, 45_000, 60_000]);
    await s.answer({ status: 'pending' });
    await vi.advanceTimersByTimeAsync(15_000);
    expect(s.sent).toEqual([5000, 45_000, 60_000, 75_000]);
    await s.answer({ status: 'signedIn', email: 'ana@example.com' });
    expect(outcomes).toEqual([{ kind: 'signedIn', email: 'ana@example.com' }]);
    await vi.advanceTimersByTimeAsync(100_000);
    expect(s.sent).toHaveLength(4);
  });

  it.each<[PollResult | { reject: unknown }, PollOutcome]>([
    [{ status: 'denied' }, { kind: 'denied' }],
    [{ status: 'expired' }, { kind: 'expired' }],
    [{ reject: 'This computer was signed out.' }, { kind: 'failed', reason: 'This computer was signed out.' }],
    [{ reject: 42 }, { kind: 'failed', reason: 42 }],
  ])('ends on %o', async (answer, outcome) => {
    const s = scriptedPoll();
    new SignInPoller({ interval: 1, expiresIn: 600 }, s.poll, (o) => outcomes.push(o)).start();
    await vi.advanceTimersByTimeAsync(1000);
    await s.answer(answer);
    expect(outcomes).toEqual([outcome]);
    await vi.advanceTimersByTimeAsync(60_000);
    expect(s.sent).toHaveLength(1);
  });

  it.each([{ status: 'signedIn', email: 'x' } as PollResult, { reject: 'offline' }])('a stop wins over a late answer %o', async (answer) => {
    const s = scriptedPoll();
    const poller = new SignInPoller({ interval: 2, expiresIn: 600 }, s.poll, (o) => outcomes.push(o));
    poller.start();
    await vi.advanceTimersByTimeAsync(2000);
    expect(s.pending).toHaveLength(1);
    poller.stop();
    await s.answer(answer);
    await vi.advanceTimersByTimeAsync(60_000);
    expect(outcomes).toEqual([]);
    expect(s.sent).toHaveLength(1);
  });

  // A wait past 2^31-1 ms runs at once in a browser, so a huge interval would poll without pause.
  it.each<[unknown, number]>([
    [0, 1000],
    [1, 1000],
    [60, 60_000],
    [61, 60_000],
    [18446744073709551615, 60_000],
    [Number.MAX_VALUE, 60_000],
    [Infinity, 5000],
    [-1, 5000],
    [-Infinity, 5000],
    [2.5, 5000],
    [NaN, 5000],
    ['7', 5000],
    [undefined, 5000],
  ])('an interval of %o waits %i ms between polls', async (interval, waitMs) => {
    const s = scriptedPoll();
    new SignInPoller({ interval: interval as number, expiresIn: 3600 }, s.poll, (o) => outcomes.push(o)).start();
    await vi.advanceTimersByTimeAsync(waitMs - 1);
    expect(s.sent).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    expect(s.sent).toEqual([waitMs]);
    await s.answer({ status: 'pending' });
    await vi.advanceTimersByTimeAsync(waitMs);
    expect(s.sent).toEqual([waitMs, 2 * waitMs]);
  });

  it('stops when the code expires, without polling at the end', async () => {
    const s = scriptedPoll();
    new SignInPoller({ interval: 5, expiresIn: 12 }, s.poll, (o) => outcomes.push(o)).start();
    await vi.advanceTimersByTimeAsync(5000);
    await s.answer({ status: 'pending' });
    await vi.advanceTimersByTimeAsync(5000);
    await s.answer({ status: 'pending' });
    await vi.advanceTimersByTimeAsync(1999);
    expect(outcomes).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    expect(outcomes).toEqual([{ kind: 'expired' }]);
    await vi.advanceTimersByTimeAsync(60_000);
    expect(s.sent).toEqual([5000, 10_000]);
  });

  it.each<[unknown, number]>([
    [0, 0],
    [3, 3000],
    [-1, 600_000],
    [18446744073709551615, 3_600_000],
  ])('a code that lives %o s expires after %i ms', async (expiresIn, lifeMs) => {
    const sent: number[] = [];
    const poll = async (): Promise<PollResult> => {
      sent.push(Date.now());
      return { status: 'pending' };
    };
    new SignInPoller({ interval: 60, expiresIn: expiresIn as number }, poll, (o) => outcomes.push(o)).start();
    if (lifeMs > 0) await vi.advanceTimersByTimeAsync(lifeMs - 1);
    expect(outcomes).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    expect(outcomes).toEqual([{ kind: 'expired' }]);
    // A poll a minute, none at the end.
    expect(sent).toEqual(Array.from({ length: Math.max(0, Math.ceil(lifeMs / 60_000) - 1) }, (_, i) => (i + 1) * 60_000));
  });

  it.each<[PollResult, PollOutcome]>([
    [{ status: 'pending' }, { kind: 'expired' }],
    [{ status: 'slowDown' }, { kind: 'expired' }],
    [{ status: 'signedIn', email: 'ana@example.com' }, { kind: 'signedIn', email: 'ana@example.com' }],
    [{ status: 'denied' }, { kind: 'denied' }],
  ])('a poll under way when the code expires still decides: %o', async (answer, outcome) => {
    const s = scriptedPoll();
    new SignInPoller({ interval: 5, expiresIn: 6 }, s.poll, (o) => outcomes.push(o)).start();
    await vi.advanceTimersByTimeAsync(6000);
    expect(s.sent).toEqual([5000]);
    expect(outcomes).toEqual([]);
    await s.answer(answer);
    expect(outcomes).toEqual([outcome]);
    await vi.advanceTimersByTimeAsync(60_000);
    expect(s.sent).toHaveLength(1);
  });

  it('a stop before the first poll sends nothing', async () => {
    const s = scriptedPoll();
    const poller = new SignInPoller({ interval: 5, expiresIn: 600 }, s.poll, (o) => outcomes.push(o));
    poller.start();
    await vi.advanceTimersByTimeAsync(4000);
    poller.stop();
    await vi.advanceTimersByTimeAsync(600_000);
    expect(s.sent).toEqual([]);
    expect(outcomes).toEqual([]);
  });
});
