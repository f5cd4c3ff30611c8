// The reminder's timing on a fake clock, driven by the page's shared wakes:
// a small world (input, timer, clock-in, switch, window, lock) changes minute
// by minute and the reminders it got are counted.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { NoTimerReminder } from './no_timer_reminder';

const MIN = 60_000;
const THRESHOLD_MINUTES = 5;

interface World {
  lastInput: number;
  lockedAt: number | null;
  timerRunning: boolean;
  clockedIn: boolean;
  switchOn: boolean;
  inFront: boolean;
  idleKnown: boolean;
}

let world: World;
let reminders: number[];
let stop: () => void;
let started: number;

beforeEach(() => {
  vi.useFakeTimers({ toFake: ['setInterval', 'clearInterval', 'Date'] });
  vi.setSystemTime(Date.parse('2026-03-02T09:00:00.000Z'));
  started = Date.now();
  world = { lastInput: Date.now(), lockedAt: null, timerRunning: false, clockedIn: true, switchOn: true, inFront: false, idleKnown: true };
  reminders = [];
  const reminder = new NoTimerReminder({
    state: () => ({ wanted: world.clockedIn && world.switchOn, timerRunning: world.timerRunning }),
    // While locked the figure counts at least from the lock, whatever the input says.
    idleSeconds: async () => {
      if (!world.idleKnown) return null;
      const since = world.lockedAt === null ? world.lastInput : Math.min(world.lastInput, world.lockedAt);
      return Math.floor((Date.now() - since) / 1000);
    },
    idleThresholdSeconds: () => THRESHOLD_MINUTES * 60,
    windowInFront: async () => world.inFront,
    remind: async () => void reminders.push((Date.now() - started) / MIN),
  });
  stop = reminder.start();
});
afterEach(() => {
  stop();
  vi.useRealTimers();
});

/** Minutes of the user at the computer: input every 20 s. */
async function work(minutes: number, change: Partial<World> = {}) {
  Object.assign(world, change);
  for (let t = 0; t < minutes * 3; t++) {
    world.lastInput = Date.now();
    await vi.advanceTimersByTimeAsync(20_000);
  }
}
/** Minutes without input. */
const away = (minutes: number, change: Partial<World> = {}) => (Object.assign(world, change), vi.advanceTimersByTimeAsync(minutes * MIN));
/** Clock time passes without a single check (a suspend); the user comes back at its end. */
function suspend(minutes: number) {
  vi.setSystemTime(Date.now() + minutes * MIN);
  world.lastInput = Date.now();
}

type Step = () => Promise<unknown> | void;

describe('NoTimerReminder', () => {
  it.each<[string, Step[], number[]]>([
    // The first check comes half a minute after the start, and the count with it.
    ['active 15 min: one reminder', [() => work(16)], [15.5]],
    ['active 15 min: not yet at 15 min', [() => work(15)], []],
    ['idle: none', [() => away(60)], []],
    // The lock screen sees the mouse, but the idle figure counts from the lock.
    ['locked while the mouse moves: none', [() => work(1), () => work(40, { lockedAt: Date.now() })], []],
    // The figure is still below the threshold in a lock's first minutes, but no input comes through.
    ['locked just before the 15 minutes: none', [() => work(14), () => work(10, { lockedAt: Date.now() })], []],
    ['15 minutes reached while reading: at the next input', [() => work(13), () => away(4), () => work(1)], [17.5]],
    ['a stretch away starts the count over', [() => work(5), () => away(THRESHOLD_MINUTES + 1), () => work(14.5)], []],
    ['… and the count ends 15 min after the return', [() => work(5), () => away(THRESHOLD_MINUTES + 1), () => work(16)], [26.5]],
    ['away briefly (below the threshold) counts as active', [() => work(8), () => away(3), () => work(5)], [15.5]],
    ['within the hour: once', [() => work(75)], [15.5]],
    ['an hour later, still without a timer: again', [() => work(76)], [15.5, 75.5]],
    ['a timer ran in between: may remind again', [() => work(16), () => work(5, { timerRunning: true }), () => work(16, { timerRunning: false })], [15.5, 36.5]],
    ['main window in front: none', [() => work(40, { inFront: true })], []],
    ['the window leaves the front: the count starts then', [() => work(10, { inFront: true }), () => work(16, { inFront: false })], [25.5]],
    ['switch off: none', [() => work(40, { switchOn: false })], []],
    ['switched on again: counts from then', [() => work(10, { switchOn: false }), () => work(16, { switchOn: true })], [25.5]],
    ['not clocked in: none', [() => work(40, { clockedIn: false })], []],
    ['clocked in later: counts from then', [() => work(20, { clockedIn: false }), () => work(16, { clockedIn: true })], [35.5]],
    ['a desktop without an idle figure: none', [() => work(40, { idleKnown: false })], []],
    ['a suspend in the stretch starts the count over', [() => work(10), () => suspend(120), () => work(14)], []],
  ])('%s', async (_name, steps, at) => {
    for (const step of steps) await step();
    expect(reminders).toEqual(at);
  });
});
