// Whether the running timer's stop waits in the outbox. Until the queue has
// delivered it the panel shows the timer as stopping, and a second press
// queues nothing (it would come back as a conflict).
import { useEffect, useState } from 'preact/hooks';
import { onOutboxChange } from '../../native/outbox_changes';
import type { ServicesPick } from '../services';

/** How often a queued stop is looked for again, to see it delivered. */
export const QUEUED_STOP_CHECK_MS = 10_000;

export function useQueuedStop(services: ServicesPick<{ queue: 'isStopQueued' }>, timerId: string | null) {
  const [queuedFor, setQueuedFor] = useState<string | null>(null);
  const stopping = timerId !== null && queuedFor === timerId;

  useEffect(() => {
    if (timerId === null) return;
    let gone = false;
    const check = () =>
      services
        .queue.isStopQueued(timerId)
        .then((queued) => !gone && setQueuedFor((was) => (queued ? timerId : was === timerId ? null : was)))
        .catch(() => undefined);
    void check();
    // A stop queued from the other window (the mini timer) counts here too.
    const unlisten = onOutboxChange(() => void check());
    const every = stopping ? setInterval(() => void check(), QUEUED_STOP_CHECK_MS) : undefined;
    return () => {
      gone = true;
      unlisten();
      clearInterval(every);
    };
  }, [services, timerId, stopping]);

  return { stopping, markQueued: () => setQueuedFor(timerId) };
}
