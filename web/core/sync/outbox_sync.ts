// The outbox's pending count (read every 10 s) and its replay: once at start,
// again each time the API comes back, and on a count turn while the API
// answers and actions still wait (a pass that a lost answer or a 5xx held back
// would otherwise wait for the next outage to end). A turn reads the count
// only when the outbox changed since the last good read: all day long nothing
// is queued, and that read could not change what is shown.
import { every } from '../scheduler';

export const COUNT_PERIOD_MS = 10_000;

export interface OutboxSyncPorts {
  outboxCount(): Promise<number>;
  /** Grows with every change of the outbox. */
  outboxRevision(): number;
  /** One replay pass; resolves with the number still stored. */
  replayOutbox(): Promise<number>;
}

export interface OutboxSync {
  /** Tells the loop the online flag's value; a change to online (or the first value) starts a pass. */
  online(value: boolean): void;
  stop(): void;
}

/** Starts the count loop; `publish` gets every good count. */
export function runOutboxSync(ports: OutboxSyncPorts, publish: (pending: number) => void): OutboxSync {
  let alive = true;
  let online: boolean | null = null;
  let counted: number | null = null;
  let pending = 0;

  const readCount = async () => {
    const revision = ports.outboxRevision();
    try {
      const count = await ports.outboxCount();
      if (!alive) return;
      counted = revision;
      pending = count;
      publish(count);
    } catch {
      // The count stays as it was until the next good read.
    }
  };
  const readIfChanged = () => {
    if (counted !== ports.outboxRevision()) void readCount();
  };

  void readCount();
  const stopTurns = every(COUNT_PERIOD_MS, () => {
    readIfChanged();
    if (online && pending > 0) ports.replayOutbox().then(readIfChanged, () => {});
  });

  return {
    online(value) {
      const before = online;
      online = value;
      if (!alive || !value || before === true) return;
      ports.replayOutbox().then(
        () => readCount(),
        () => {
          // A failed pass skips the count read; the next return of the API tries again.
        },
      );
    },
    stop() {
      alive = false;
      stopTurns();
    },
  };
}
