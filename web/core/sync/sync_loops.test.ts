import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { outboxChanges } from '../test_support/outbox_changes';
import { makeProfile } from '../test_support/profile';
import { INITIAL_SYNC, SyncLoops, type SyncPorts } from './sync_loops';

const started: SyncLoops[] = [];
const retries: Array<() => void> = [];

/** The status requests, answering an empty day unless told otherwise. */
const statusPorts = (overrides: Partial<SyncPorts['status']> = {}): SyncPorts['status'] => ({
  getMe: vi.fn(async () => makeProfile()),
  getActiveTimer: vi.fn(async () => null),
  getAttendanceToday: vi.fn(async () => ({ is_punched_in: false })),
  getTodaySummary: vi.fn(async () => ({ total_minutes: 0 })),
  ...overrides,
});

/** Loops over stand-in ports, not started; the ports are read at each call. */
function makeLoops(overrides: Partial<SyncPorts> = {}) {
  const ports: SyncPorts = {
    probe: vi.fn(async () => true),
    succeedsNow: vi.fn(async () => false),
    outboxCount: vi.fn(async () => 0),
    outboxRevision: () => 0,
    onOutboxChange: () => () => {},
    replayOutbox: vi.fn(async () => 0),
    status: statusPorts(),
    ...overrides,
  };
  const sync = new SyncLoops(ports);
  started.push(sync);
  return { sync, ports };
}

function startLoops(overrides: Partial<SyncPorts> = {}) {
  const made = makeLoops(overrides);
  made.sync.start();
  return made;
}

const flush = () => vi.advanceTimersByTimeAsync(0);
const advance = (ms: number) => vi.advanceTimersByTimeAsync(ms);

/** A promise the test settles. */
function held<T>() {
  let settle!: (value: T) => void;
  const promise = new Promise<T>((resolve) => (settle = resolve));
  return { promise, settle };
}

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(0);
});
afterEach(() => {
  started.splice(0).forEach((sync) => sync.stop());
  retries.splice(0).forEach((stop) => stop());
  vi.useRealTimers();
});

describe('connectivity and pending sync', () => {
  it('replays at start, goes offline on the system event, and replays when a probe finds the API again', async () => {
    let reachable = true;
    let count = 2;
    const { sync, ports } = startLoops({ probe: vi.fn(async () => reachable), outboxCount: vi.fn(async () => count) });
    await flush();
    expect(ports.replayOutbox).toHaveBeenCalledTimes(1);
    expect(sync.state).toMatchObject({ online: true, pending: 2 });

    reachable = false;
    window.dispatchEvent(new Event('offline'));
    expect(sync.state.online).toBe(false);

    // The online event only probes; the answer decides.
    window.dispatchEvent(new Event('online'));
    await flush();
    expect(sync.state.online).toBe(false);
    expect(ports.replayOutbox).toHaveBeenCalledTimes(1);

    reachable = true;
    count = 0;
    await advance(15_000);
    await flush();
    expect(sync.state.online).toBe(true);
    expect(ports.replayOutbox).toHaveBeenCalledTimes(2);
    // The replay changed the outbox: its count is read after it, whatever the revision says.
    expect(sync.state.pending).toBe(0);
  });

  it('reads the count at once when the outbox changes while nothing waits, on its turns while actions wait, and sleeps once it is empty', async () => {
    const outbox = outboxChanges();
    let count = 0;
    const outboxCount = vi.fn(async () => count);
    const { sync } = startLoops({ outboxCount, ...outbox.ports });
    await flush();
    // The start's read and the one after the start's replay pass.
    const reads = outboxCount.mock.calls.length;
    await advance(60_000);
    expect(outboxCount).toHaveBeenCalledTimes(reads);

    count = 1;
    outbox.change();
    await flush();
    expect(outboxCount).toHaveBeenCalledTimes(reads + 1);
    expect(sync.state.pending).toBe(1);
    // While the action waits, a change is read on the next turn, not on each change.
    count = 2;
    outbox.change();
    outbox.change();
    await flush();
    expect(outboxCount).toHaveBeenCalledTimes(reads + 1);
    await advance(10_000);
    expect(outboxCount).toHaveBeenCalledTimes(reads + 2);
    expect(sync.state.pending).toBe(2);
    await advance(30_000);
    expect(outboxCount).toHaveBeenCalledTimes(reads + 2);

    count = 0;
    outbox.change(2);
    await advance(10_000);
    expect(sync.state.pending).toBe(0);
    expect(outboxCount).toHaveBeenCalledTimes(reads + 3);
    await advance(60_000);
    expect(outboxCount).toHaveBeenCalledTimes(reads + 3);
  });

  it('keeps turning while the revision cannot be told (no channel to other windows), reading on each turn', async () => {
    const outboxCount = vi.fn(async () => 0);
    startLoops({ outboxCount, outboxRevision: () => Number.NaN });
    await flush();
    const reads = outboxCount.mock.calls.length;
    await advance(30_000);
    expect(outboxCount).toHaveBeenCalledTimes(reads + 3);
  });

  it('keeps the count after a failed read, tries again on the next turn, and skips the read after a failed replay', async () => {
    const outbox = outboxChanges();
    const outboxCount = vi.fn().mockResolvedValueOnce(3).mockRejectedValueOnce('database locked').mockResolvedValue(4);
    const { sync } = startLoops({
      replayOutbox: vi.fn(async () => Promise.reject('no token')),
      outboxCount,
      ...outbox.ports,
    });
    await flush();
    expect(outboxCount).toHaveBeenCalledTimes(1);
    outbox.change();
    await advance(10_000);
    expect(outboxCount).toHaveBeenCalledTimes(2);
    expect(sync.state.pending).toBe(3);
    await advance(10_000);
    expect(outboxCount).toHaveBeenCalledTimes(3);
    expect(sync.state.pending).toBe(4);
  });

  it('retries a held-back pass on the next turn while the API answers, and stops once the outbox is empty', async () => {
    let count = 2;
    // The first pass is held back (a lost answer): nothing leaves the outbox.
    const outbox = outboxChanges();
    const replayOutbox = vi.fn().mockResolvedValueOnce(0).mockImplementation(async () => {
      count = 0;
      outbox.change(2);
      return 2;
    });
    const { sync } = startLoops({ replayOutbox, outboxCount: vi.fn(async () => count), ...outbox.ports });
    await flush();
    expect(replayOutbox).toHaveBeenCalledTimes(1);
    expect(sync.state.pending).toBe(2);

    await advance(10_000);
    await flush();
    expect(replayOutbox).toHaveBeenCalledTimes(2);
    expect(sync.state.pending).toBe(0);

    await advance(60_000);
    expect(replayOutbox).toHaveBeenCalledTimes(2);
  });

  it("skips a turn's probe when requests of its wake succeed, and probes when none did, while offline and on the online event", async () => {
    let succeeds = true;
    let reachable = true;
    const probe = vi.fn(async () => reachable);
    const succeedsNow = vi.fn(async () => succeeds);
    const { sync } = startLoops({ probe, succeedsNow });
    await flush();
    expect(probe).toHaveBeenCalledTimes(1);

    // The status poll of this wake answered: no probe.
    await advance(15_000);
    expect(succeedsNow).toHaveBeenLastCalledWith(4_000);
    expect(probe).toHaveBeenCalledTimes(1);
    // None succeeded: probe, and the answer decides.
    succeeds = false;
    reachable = false;
    await advance(15_000);
    await flush();
    expect(probe).toHaveBeenCalledTimes(2);
    expect(sync.state.online).toBe(false);
    // Offline, the turn probes without waiting for requests.
    succeeds = true;
    reachable = true;
    const waits = succeedsNow.mock.calls.length;
    await advance(15_000);
    expect(succeedsNow).toHaveBeenCalledTimes(waits);
    expect(probe).toHaveBeenCalledTimes(3);
    expect(sync.state.online).toBe(true);
    // The online event always probes.
    window.dispatchEvent(new Event('online'));
    await flush();
    expect(probe).toHaveBeenCalledTimes(4);
  });
});

describe('one reachability answer', () => {
  it('serves every caller within its period with one probe request; a send takes only a probe in flight', async () => {
    const answer = held<boolean>();
    const probe = vi.fn(() => answer.promise);
    const { sync } = startLoops({ probe });
    const retry = vi.fn();
    retries.push(sync.retryWhenReachable(retry));
    // The online flag asked at start; a send, a replay pass and the retry's first turn come while it is out.
    const asked = [sync.reachableBefore('send'), sync.reachableBefore('replay')];
    await advance(5_000);
    expect(probe).toHaveBeenCalledTimes(1);
    answer.settle(true);
    expect(await Promise.all(asked)).toEqual([true, true]);
    await flush();
    expect(retry).toHaveBeenCalledTimes(1);
    expect(sync.state.online).toBe(true);

    // Within the period the loops take that answer; a send asks anew.
    await advance(500);
    expect(await sync.reachableBefore('replay')).toBe(true);
    expect(probe).toHaveBeenCalledTimes(1);
    probe.mockResolvedValue(false);
    expect(await sync.reachableBefore('send')).toBe(false);
    expect(probe).toHaveBeenCalledTimes(2);
    // Past it, a loop asks anew too.
    await advance(1_000);
    expect(await sync.reachableBefore('replay')).toBe(false);
    expect(probe).toHaveBeenCalledTimes(3);
  });

  it('at start and when the API comes back, the online flag and the replay pass share one probe', async () => {
    let reachable = true;
    const probe = vi.fn(async () => reachable);
    const { sync, ports } = makeLoops({ probe, outboxCount: vi.fn(async () => 1) });
    // The replay checks as the offline queue does before a pass.
    const replayOutbox = vi.fn(async () => Number(await sync.reachableBefore('replay')));
    ports.replayOutbox = replayOutbox;
    sync.start();
    await flush();
    expect(replayOutbox).toHaveBeenCalledTimes(1);
    expect(probe).toHaveBeenCalledTimes(1);

    reachable = false;
    window.dispatchEvent(new Event('offline'));
    reachable = true;
    window.dispatchEvent(new Event('online'));
    await flush();
    expect(sync.state.online).toBe(true);
    expect(replayOutbox).toHaveBeenCalledTimes(2);
    expect(probe).toHaveBeenCalledTimes(2);
  });
});

describe('the reconnect retry', () => {
  it('asks every 5 s and on the online event, retries once at the first reachable answer, then stops', async () => {
    let reachable = false;
    const probe = vi.fn(async () => reachable);
    const { sync } = makeLoops({ probe });
    const retry = vi.fn();
    retries.push(sync.retryWhenReachable(retry));
    expect(vi.getTimerCount()).toBe(1);
    await advance(12_000);
    expect(probe).toHaveBeenCalledTimes(2);
    expect(retry).not.toHaveBeenCalled();
    reachable = true;
    window.dispatchEvent(new Event('online'));
    await flush();
    expect(retry).toHaveBeenCalledTimes(1);
    await advance(20_000);
    window.dispatchEvent(new Event('online'));
    await flush();
    expect(retry).toHaveBeenCalledTimes(1);
    expect(probe).toHaveBeenCalledTimes(3);
    expect(vi.getTimerCount()).toBe(0);
  });

  it('stopped, neither asks nor retries', async () => {
    const { sync, ports } = makeLoops();
    const retry = vi.fn();
    sync.retryWhenReachable(retry)();
    await advance(10_000);
    window.dispatchEvent(new Event('online'));
    await flush();
    expect(ports.probe).not.toHaveBeenCalled();
    expect(retry).not.toHaveBeenCalled();
    expect(vi.getTimerCount()).toBe(0);
  });
});

describe('the loops\' lifetime', () => {
  it('polls the status at start and every 30 s on one scheduler timer, publishing each merged poll', async () => {
    const timer = { id: 'e1', task_title: 'Task', project_name: 'P', elapsed_seconds: 60 };
    const getActiveTimer = vi.fn().mockResolvedValueOnce(timer).mockResolvedValue(null);
    const { sync, ports } = startLoops({ status: statusPorts({ getActiveTimer }) });
    const states: boolean[] = [];
    sync.subscribe((state) => states.push(state.status.timer !== null));
    await flush();
    expect(sync.state.status).toMatchObject({ loading: false, timer, updates: 1 });
    expect(vi.getTimerCount()).toBe(1);
    await advance(29_000);
    expect(getActiveTimer).toHaveBeenCalledTimes(1);
    await advance(1_000);
    expect(getActiveTimer).toHaveBeenCalledTimes(2);
    expect(ports.status.getMe).toHaveBeenCalledTimes(2);
    expect(sync.state.status.timer).toBeNull();
    expect(states).toContain(true);
    expect(states[states.length - 1]).toBe(false);
  });

  it('stops every loop and its listeners, drops answers on their way, and starts afresh', async () => {
    const me = held<ReturnType<typeof makeProfile>>();
    const getMe = vi.fn().mockResolvedValueOnce(makeProfile()).mockReturnValueOnce(me.promise).mockResolvedValue(makeProfile());
    const { sync, ports } = startLoops({ status: statusPorts({ getMe }) });
    await flush();
    expect(sync.state.status.me).not.toBeNull();
    const pollAfterAction = sync.poll();
    sync.stop();
    const listener = vi.fn();
    sync.subscribe(listener);
    me.settle(makeProfile({ employee: { full_name: 'Other', email: 'o@example.com' } }));
    await pollAfterAction;
    expect(sync.state).toBe(INITIAL_SYNC);
    expect(vi.getTimerCount()).toBe(0);
    await advance(60_000);
    window.dispatchEvent(new Event('offline'));
    await sync.poll();
    expect(listener).not.toHaveBeenCalled();
    expect(getMe).toHaveBeenCalledTimes(2);
    expect(ports.probe).toHaveBeenCalledTimes(1);

    sync.start();
    expect(sync.state.status.loading).toBe(true);
    await flush();
    expect(getMe).toHaveBeenCalledTimes(3);
    expect(sync.state.status).toMatchObject({ loading: false, updates: 1 });
    expect(listener).toHaveBeenCalled();
  });
});
