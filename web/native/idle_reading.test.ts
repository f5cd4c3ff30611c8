import { afterEach, describe, expect, it, vi } from 'vitest';
import { installBridge } from './bridge';
import { IDLE_READ_SHARE_MS, getSystemIdleSeconds } from './idle_reading';

// No native side runs under Vitest: a recording bridge stands in for it.
let calls: Array<[string, Record<string, unknown>]>;
afterEach(() => installBridge(null));

describe('the idle reading', () => {
  it('serves callers within a second from one read, and reads again later or after a failure', async () => {
    vi.useFakeTimers();
    try {
      let idle = 40;
      let fail = false;
      calls = [];
      installBridge({
        invoke: async (cmd, args) => {
          calls.push([cmd, args]);
          if (fail) throw 'no idle time';
          return idle++;
        },
        listen: () => () => undefined,
      });
      vi.advanceTimersByTime(60_000);
      expect(await Promise.all([getSystemIdleSeconds(), getSystemIdleSeconds()])).toEqual([40, 40]);
      vi.advanceTimersByTime(IDLE_READ_SHARE_MS - 1);
      expect(await getSystemIdleSeconds()).toBe(40);
      vi.advanceTimersByTime(1);
      expect(await getSystemIdleSeconds()).toBe(41);
      expect(calls).toHaveLength(2);

      vi.advanceTimersByTime(IDLE_READ_SHARE_MS);
      fail = true;
      await expect(getSystemIdleSeconds()).rejects.toBe('no idle time');
      fail = false;
      expect(await getSystemIdleSeconds()).toBe(42);
      expect(calls).toHaveLength(4);
    } finally {
      vi.useRealTimers();
    }
  });
});
