import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { runOutboxSync, type OutboxSync } from './outbox_sync';

let running: OutboxSync | null = null;

beforeEach(() => vi.useFakeTimers());
afterEach(() => {
  running?.stop();
  vi.useRealTimers();
});

describe('the outbox count loop, alone on the scheduler', () => {
  it('arms no timer while the outbox is empty and counted, one while a read failed or actions wait, none once stopped', async () => {
    let revision = 0;
    const listeners = new Set<() => void>();
    const change = () => {
      revision += 1;
      listeners.forEach((listener) => listener());
    };
    let count = 0;
    // The first read fails: the count is not known, so the loop turns to read it again.
    const outboxCount = vi.fn(async () => count).mockRejectedValueOnce('database locked');
    running = runOutboxSync(
      {
        outboxCount,
        outboxRevision: () => revision,
        onOutboxChange: (listener) => {
          listeners.add(listener);
          return () => void listeners.delete(listener);
        },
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
    change();
    await vi.advanceTimersByTimeAsync(0);
    expect(outboxCount).toHaveBeenCalledTimes(3);
    expect(vi.getTimerCount()).toBe(1);

    count = 0;
    change();
    await vi.advanceTimersByTimeAsync(10_000);
    expect(vi.getTimerCount()).toBe(0);

    change();
    running.stop();
    await vi.advanceTimersByTimeAsync(0);
    expect(vi.getTimerCount()).toBe(0);
    expect(listeners.size).toBe(0);
  });
});
