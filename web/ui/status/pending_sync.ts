// The outbox's pending count (read every 10 s) and its replay: once when the
// dashboard appears, again each time the API comes back, and on a count turn
// while the API answers and actions still wait (a pass that a lost answer or a
// 5xx held back would otherwise wait for the next outage to end). A turn reads the
// count only when the outbox changed since the last good read: all day long
// nothing is queued, and that read could not change what is shown.
import { useCallback, useEffect, useRef, useState } from 'preact/hooks';
import { outboxRevision } from '../../native/outbox_changes';
import type { ServicesPick } from '../services';
import { every } from '../scheduler';
import { useConnectivityMonitor } from './connectivity';

export const COUNT_PERIOD_MS = 10_000;

type SyncServices = ServicesPick<{ queue: 'isApiReachable' | 'outboxCount' | 'replayOutbox'; api: 'succeedsNow' }> & {
  /** Grows with every change of the outbox; the native commands' own by default. */
  outboxRevision?: () => number;
};

export function usePendingSync(services: SyncServices) {
  const online = useConnectivityMonitor(services);
  const [pending, setPending] = useState(0);
  const alive = useRef(true);
  const wasOnline = useRef<boolean | null>(null);
  const counted = useRef<number | null>(null);
  const onlineNow = useRef(online);
  onlineNow.current = online;
  const pendingNow = useRef(0);

  const readCount = useCallback(async () => {
    const revision = (services.outboxRevision ?? outboxRevision)();
    try {
      const count = await services.queue.outboxCount();
      if (!alive.current) return;
      counted.current = revision;
      pendingNow.current = count;
      setPending(count);
    } catch {
      // The count stays as it was until the next good read.
    }
  }, [services]);

  useEffect(() => {
    alive.current = true;
    counted.current = null;
    void readCount();
    const revision = services.outboxRevision ?? outboxRevision;
    const stop = every(COUNT_PERIOD_MS, () => {
      const readIfChanged = () => {
        if (counted.current !== revision()) void readCount();
      };
      readIfChanged();
      if (onlineNow.current && pendingNow.current > 0) services.queue.replayOutbox().then(readIfChanged, () => {});
    });
    return () => {
      alive.current = false;
      stop();
    };
  }, [readCount, services]);

  useEffect(() => {
    const before = wasOnline.current;
    wasOnline.current = online;
    if (!online || before === true) return;
    services.queue.replayOutbox().then(
      () => readCount(),
      () => {
        // A failed pass skips the count read; the next return of the API tries again.
      },
    );
  }, [online, services, readCount]);

  return { online, pending, readCount };
}
