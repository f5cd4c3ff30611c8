import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { every } from './scheduler';

const stops: Array<() => void> = [];
beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(0);
});
afterEach(() => {
  stops.splice(0).forEach((stop) => stop());
  vi.useRealTimers();
});

/** Starts a loop that records the clock at each of its turns. */
function loop(name: string, period: number, log: Array<[string, number]>) {
  const stop = every(period, () => log.push([name, Date.now()]));
  stops.push(stop);
  return stop;
}

/** The distinct clock times at which anything ran. */
const wakes = (log: Array<[string, number]>) => [...new Set(log.map(([, at]) => at))];

describe('the shared scheduler', () => {
  it('runs the polls of 10, 15 and 30 s on the wakes they share, each keeping its period', () => {
    const log: Array<[string, number]> = [];
    loop('count', 10_000, log);
    loop('probe', 15_000, log);
    loop('status', 30_000, log);
    vi.advanceTimersByTime(60_000);
    const at = (name: string) => log.filter(([n]) => n === name).map(([, t]) => t);
    expect(at('count')).toEqual([10_000, 20_000, 30_000, 40_000, 50_000, 60_000]);
    expect(at('probe')).toEqual([15_000, 30_000, 45_000, 60_000]);
    expect(at('status')).toEqual([30_000, 60_000]);
    expect(wakes(log)).toEqual([10_000, 15_000, 20_000, 30_000, 40_000, 45_000, 50_000, 60_000]);
    expect(vi.getTimerCount()).toBe(1);
  });

  it('runs a turn due within a second of another on its wake, early, and keeps the loop on its own period', () => {
    const log: Array<[string, number]> = [];
    loop('status', 30_000, log);
    vi.advanceTimersByTime(400);
    loop('idle', 30_000, log); // due at 30.4 s
    vi.advanceTimersByTime(200);
    loop('late', 30_000, log); // due at 30.6 s
    vi.advanceTimersByTime(1_500);
    loop('apart', 30_000, log); // due at 32.1 s: more than a second after the wake
    vi.advanceTimersByTime(90_000);
    expect(wakes(log)).toEqual([30_000, 32_100, 60_000, 62_100, 90_000, 92_100]);
    expect(log.filter(([n]) => n === 'idle')).toHaveLength(3);
    // Ran early, never twice in a period nor later than due.
    expect(log.filter(([n]) => n === 'late').map(([, t]) => t)).toEqual([30_000, 60_000, 90_000]);
  });

  it('stops a loop at once, also from another loop on the same wake, and keeps no timer without loops', () => {
    const log: Array<[string, number]> = [];
    let stopSecond = () => {};
    stops.push(every(10_000, () => stopSecond()));
    stopSecond = loop('second', 10_000, log);
    vi.advanceTimersByTime(30_000);
    expect(log).toEqual([]);
    stops.splice(0).forEach((stop) => stop());
    expect(vi.getTimerCount()).toBe(0);
  });

  it('after the clock jumps (a suspend) runs each loop once, not once per missed period', () => {
    const log: Array<[string, number]> = [];
    loop('count', 10_000, log);
    vi.setSystemTime(600_000);
    vi.advanceTimersByTime(10_000);
    expect(log).toHaveLength(1);
    vi.advanceTimersByTime(10_000);
    expect(log.map(([, t]) => t)).toEqual([610_000, 620_000]);
  });

  it('keeps the other loops running when one throws', () => {
    const log: Array<[string, number]> = [];
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    stops.push(every(10_000, () => { throw new Error('boom'); }));
    loop('count', 10_000, log);
    vi.advanceTimersByTime(20_000);
    expect(log).toHaveLength(2);
    expect(error).toHaveBeenCalledTimes(2);
    error.mockRestore();
  });
});
