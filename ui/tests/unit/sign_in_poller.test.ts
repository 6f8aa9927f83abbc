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
    new SignInPoller(5, s.poll, (o) => outcomes.push(o)).start();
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
    new SignInPoller(1, s.poll, (o) => outcomes.push(o)).start();
    await vi.advanceTimersByTimeAsync(1000);
    await s.answer(answer);
    expect(outcomes).toEqual([outcome]);
    await vi.advanceTimersByTimeAsync(60_000);
    expect(s.sent).toHaveLength(1);
  });

  it.each([{ status: 'signedIn', email: 'x' } as PollResult, { reject: 'offline' }])('a stop wins over a late answer %o', async (answer) => {
    const s = scriptedPoll();
    const poller = new SignInPoller(2, s.poll, (o) => outcomes.push(o));
    poller.start();
    await vi.advanceTimersByTimeAsync(2000);
    expect(s.pending).toHaveLength(1);
    poller.stop();
    await s.answer(answer);
    await vi.advanceTimersByTimeAsync(60_000);
    expect(outcomes).toEqual([]);
    expect(s.sent).toHaveLength(1);
  });

  it('a stop before the first poll sends nothing', async () => {
    const s = scriptedPoll();
    const poller = new SignInPoller(5, s.poll, (o) => outcomes.push(o));
    poller.start();
    await vi.advanceTimersByTimeAsync(4000);
    poller.stop();
    await vi.advanceTimersByTimeAsync(60_000);
    expect(s.sent).toEqual([]);
  });
});
