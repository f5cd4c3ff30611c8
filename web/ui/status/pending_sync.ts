// The outbox's pending count (read every 10 s) and its replay: once when the
// dashboard appears and again each time the API comes back.
import { useCallback, useEffect, useRef, useState } from 'preact/hooks';
import type { UiServices } from '../services';
import { useConnectivityMonitor } from './connectivity';

export const COUNT_PERIOD_MS = 10_000;

type SyncServices = Pick<UiServices, 'isApiReachable' | 'outboxCount' | 'replayOutbox'>;

export function usePendingSync(services: SyncServices) {
  const online = useConnectivityMonitor(services);
  const [pending, setPending] = useState(0);
  const alive = useRef(true);
  const wasOnline = useRef<boolean | null>(null);

  const readCount = useCallback(async () => {
    try {
      const count = await services.outboxCount();
      if (alive.current) setPending(count);
    } catch {
      // The count stays as it was until the next good read.
    }
  }, [services]);

  useEffect(() => {
    alive.current = true;
    void readCount();
    const every = setInterval(() => void readCount(), COUNT_PERIOD_MS);
    return () => {
      alive.current = false;
      clearInterval(every);
    };
  }, [readCount]);

  useEffect(() => {
    const before = wasOnline.current;
    wasOnline.current = online;
    if (!online || before === true) return;
    services.replayOutbox().then(
      () => readCount(),
      () => {
        // A failed pass skips the count read; the next return of the API tries again.
      },
    );
  }, [online, services, readCount]);

  return { online, pending, readCount };
}
