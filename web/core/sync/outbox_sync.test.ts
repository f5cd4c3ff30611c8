import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { outboxChanges } from '../test_support/outbox_changes';
import { runOutboxSync, type OutboxSync } from './outbox_sync';

let running: OutboxSync | null = null;

beforeEach(() => vi.useFakeTimers());
afterEach(() => {
  running?.stop();
  vi.useRealTimers();
});

describe('the outbox count loop, alone on the scheduler', () => {
  it('arms no timer while the outbox is empty and counted, one while a read failed or actions wait, none once stopped', async () => {
    const outbox = outboxChanges();
    let count = 0;
    // The first read fails: the count is not known, so the loop turns to read it again.
    const outboxCount = vi.fn(async () => count).mockRejectedValueOnce('database locked');
    running = runOutboxSync(
      {
        outboxCount,
        ...outbox.ports,
        replayOutbox: vi.fn(async () => count),
      },
      () => {},
    );
    await vi.advanceTimersByTimeAsync(0);
    expect(vi.getTimerCount()).toBe(1);
    await vi.advanceTimersByTimeAsync(10_000);
    expect(outboxCount).toHaveBeenCalledTimes(2);
    expect(vi.getTimerCount()).toBe(0);

    count = 1;
    outbox.change();
    await vi.advanceTimersByTimeAsync(0);
    expect(outboxCount).toHaveBeenCalledTimes(3);
    expect(vi.getTimerCount()).toBe(1);

    count = 0;
    outbox.change();
    await vi.advanceTimersByTimeAsync(10_000);
    expect(vi.getTimerCount()).toBe(0);

    outbox.change();
    running.stop();
    await vi.advanceTimersByTimeAsync(0);
    expect(vi.getTimerCount()).toBe(0);
    expect(outbox.listening()).toBe(0);
  });
});
