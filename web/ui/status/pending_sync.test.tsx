import { act, cleanup, render } from '@testing-library/preact';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { fakeServices } from '../test_support/fake_services';
import { usePendingSync } from './pending_sync';

let seen: { online: boolean; pending: number };
function Probe({ services }: { services: Parameters<typeof usePendingSync>[0] }) {
  seen = usePendingSync(services);
  return null;
}

beforeEach(() => vi.useFakeTimers());
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

describe('connectivity and pending sync', () => {
  it('replays at start, goes offline on the system event, and replays when a probe finds the API again', async () => {
    let reachable = true;
    const { services } = fakeServices({ queue: { isApiReachable: vi.fn(async () => reachable) } });
    let count = 2;
    services.queue.outboxCount = vi.fn(async () => count);
    render(<Probe services={services} />);
    await act(async () => {});
    expect(services.queue.replayOutbox).toHaveBeenCalledTimes(1);
    expect(seen).toMatchObject({ online: true, pending: 2 });

    reachable = false;
    act(() => void window.dispatchEvent(new Event('offline')));
    expect(seen.online).toBe(false);

    // The online event only probes; the answer decides.
    await act(async () => void window.dispatchEvent(new Event('online')));
    expect(seen.online).toBe(false);
    expect(services.queue.replayOutbox).toHaveBeenCalledTimes(1);

    reachable = true;
    count = 0;
    await act(async () => void vi.advanceTimersByTime(15_000));
    await act(async () => {});
    expect(seen.online).toBe(true);
    expect(services.queue.replayOutbox).toHaveBeenCalledTimes(2);
    // The replay changed the outbox: its count is read after it, whatever the revision says.
    expect(seen.pending).toBe(0);
  });

  it('reads the count on a turn only when the outbox changed since the last good read', async () => {
    let revision = 0;
    let count = 0;
    const { services } = fakeServices();
    const outboxCount = vi.fn(async () => count);
    render(<Probe services={{ ...services, queue: { ...services.queue, outboxCount }, outboxRevision: () => revision }} />);
    await act(async () => {});
    const reads = outboxCount.mock.calls.length;
    await act(async () => void vi.advanceTimersByTime(60_000));
    expect(outboxCount).toHaveBeenCalledTimes(reads);

    count = 1;
    revision += 1;
    await act(async () => void vi.advanceTimersByTime(9_000));
    expect(seen.pending).toBe(0);
    await act(async () => void vi.advanceTimersByTime(1_000));
    expect(outboxCount).toHaveBeenCalledTimes(reads + 1);
    expect(seen.pending).toBe(1);
    await act(async () => void vi.advanceTimersByTime(30_000));
    expect(outboxCount).toHaveBeenCalledTimes(reads + 1);
  });

  it('keeps the count after a failed read, tries again on the next turn, and skips the read after a failed replay', async () => {
    let revision = 0;
    const { services } = fakeServices({ queue: { replayOutbox: vi.fn(async () => Promise.reject('no token')) } });
    const outboxCount = vi.fn().mockResolvedValueOnce(3).mockRejectedValueOnce('database locked').mockResolvedValue(4);
    render(<Probe services={{ ...services, queue: { ...services.queue, outboxCount }, outboxRevision: () => revision }} />);
    await act(async () => {});
    expect(outboxCount).toHaveBeenCalledTimes(1);
    revision += 1;
    await act(async () => void vi.advanceTimersByTime(10_000));
    expect(outboxCount).toHaveBeenCalledTimes(2);
    expect(seen.pending).toBe(3);
    await act(async () => void vi.advanceTimersByTime(10_000));
    expect(outboxCount).toHaveBeenCalledTimes(3);
    expect(seen.pending).toBe(4);
  });

  it('retries a held-back pass on the next turn while the API answers, and stops once the outbox is empty', async () => {
    let count = 2;
    const { services } = fakeServices();
    // The first pass is held back (a lost answer): nothing leaves the outbox.
    let revision = 0;
    const replayOutbox = vi.fn().mockResolvedValueOnce(0).mockImplementation(async () => {
      count = 0;
      revision += 2;
      return 2;
    });
    const outboxCount = vi.fn(async () => count);
    render(<Probe services={{ ...services, queue: { ...services.queue, replayOutbox, outboxCount }, outboxRevision: () => revision }} />);
    await act(async () => {});
    expect(replayOutbox).toHaveBeenCalledTimes(1);
    expect(seen.pending).toBe(2);

    await act(async () => void vi.advanceTimersByTime(10_000));
    await act(async () => {});
    expect(replayOutbox).toHaveBeenCalledTimes(2);
    expect(seen.pending).toBe(0);

    await act(async () => void vi.advanceTimersByTime(60_000));
    expect(replayOutbox).toHaveBeenCalledTimes(2);
  });

  it('skips a turn\'s probe when requests of its wake succeed, and probes when none did, while offline and on the online event', async () => {
    let succeeds = true;
    let reachable = true;
    const isApiReachable = vi.fn(async () => reachable);
    const apiSucceedsNow = vi.fn(async () => succeeds);
    const { services } = fakeServices({ queue: { isApiReachable }, api: { succeedsNow: apiSucceedsNow } });
    render(<Probe services={services} />);
    await act(async () => {});
    expect(isApiReachable).toHaveBeenCalledTimes(1);

    // The status poll of this wake answered: no probe.
    await act(async () => void vi.advanceTimersByTime(15_000));
    expect(apiSucceedsNow).toHaveBeenLastCalledWith(4_000);
    expect(isApiReachable).toHaveBeenCalledTimes(1);
    // None succeeded: probe, and the answer decides.
    succeeds = false;
    reachable = false;
    await act(async () => void vi.advanceTimersByTime(15_000));
    await act(async () => {});
    expect(isApiReachable).toHaveBeenCalledTimes(2);
    expect(seen.online).toBe(false);
    // Offline, the turn probes without waiting for requests.
    succeeds = true;
    reachable = true;
    const waits = apiSucceedsNow.mock.calls.length;
    await act(async () => void vi.advanceTimersByTime(15_000));
    expect(apiSucceedsNow).toHaveBeenCalledTimes(waits);
    expect(isApiReachable).toHaveBeenCalledTimes(3);
    expect(seen.online).toBe(true);
    // The online event always probes.
    await act(async () => void window.dispatchEvent(new Event('online')));
    expect(isApiReachable).toHaveBeenCalledTimes(4);
  });
});
