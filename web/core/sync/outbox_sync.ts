// The outbox's pending count (read every 10 s) and its replay: once at start,
// again each time the API comes back, and on a count turn while the API
// answers and actions still wait (a pass that a lost answer or a 5xx held back
// would otherwise wait for the next outage to end). A turn reads the count
// only when the outbox changed since the last good read: all day long nothing
// is queued, and that read could not change what is shown. So the turns run
// only while there is something to do (actions wait, or a change is not yet
// counted); with the outbox empty and counted the loop sleeps, and the next
// change reads the count at once and wakes it.
import { every } from '../scheduler';

export const COUNT_PERIOD_MS = 10_000;

export interface OutboxSyncPorts {
  outboxCount(): Promise<number>;
  /** Grows with every change of the outbox. */
  outboxRevision(): number;
  /** Calls `listener` after each change of the outbox; returns the unsubscribe. */
  onOutboxChange(listener: () => void): () => void;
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

  let stopTurns: (() => void) | null = null;

  // Turns are needed while actions wait (to count and replay them) or while
  // the last good read is older than the outbox (a failed read, a change not
  // yet read, or no way to hear other windows' changes: a revision of NaN).
  const settle = () => {
    const needed = alive && (pending > 0 || counted !== ports.outboxRevision());
    if (needed && !stopTurns) stopTurns = every(COUNT_PERIOD_MS, turn);
    if (!needed && stopTurns) {
      stopTurns();
      stopTurns = null;
    }
  };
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
    settle();
  };
  const readIfChanged = () => {
    if (counted !== ports.outboxRevision()) void readCount();
  };
  const turn = () => {
    readIfChanged();
    if (online && pending > 0) ports.replayOutbox().then(readIfChanged, () => {});
  };

  void readCount();
  // A change while the loop sleeps is read at once, and wakes the loop first, so
  // a burst of changes takes that one read; while it turns, on its next turn.
  const stopListening = ports.onOutboxChange(() => {
    if (!alive || stopTurns) return;
    void readCount();
    settle();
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
      stopListening();
      settle();
    },
  };
}
