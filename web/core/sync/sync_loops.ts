// core/sync: the page's sync loops in one object. The dashboard starts them
// when it appears and stops them when it goes: the status poll (30 s), the
// online flag (15 s), the outbox count and replay (10 s). They run on the
// shared scheduler, so turns that fall together take one wake, and ask one
// reachability answer, which the offline queue's check before a send or a
// replay and the reconnect retry of the start-up screens share too. The
// screens only subscribe to what it publishes.
import { ANSWER_SHARED_MS, Reachability } from './reachability';
import { runOnlineFlag, type NetworkEvents } from './online_flag';
import { runOutboxSync, type OutboxSync, type OutboxSyncPorts } from './outbox_sync';
import { INITIAL_POLL, type PollState } from './poll_state';
import { retryWhenReachable } from './reconnect_retry';
import { mergePoll, runStatusPoll, type StatusPoll, type StatusPorts } from './status_poll';

export interface SyncState {
  online: boolean;
  /** Actions waiting in the outbox, as last counted. */
  pending: number;
  status: PollState;
}

export const INITIAL_SYNC: SyncState = { online: true, pending: 0, status: INITIAL_POLL };

export interface SyncPorts extends OutboxSyncPorts {
  /** The reachability probe itself. */
  probe(): Promise<boolean>;
  /** Whether the API requests in flight now (or started on this wake) succeed, waiting up to `limitMs`. */
  succeedsNow(limitMs: number): Promise<boolean>;
  status: StatusPorts;
  /** The window by default. */
  network?: NetworkEvents;
}

interface Running {
  status: StatusPoll;
  outbox: OutboxSync;
  stopFlag: () => void;
}

export class SyncLoops {
  private readonly reachability: Reachability;
  private readonly network: NetworkEvents;
  private readonly listeners = new Set<(state: SyncState) => void>();
  private current: SyncState = INITIAL_SYNC;
  private running: Running | null = null;

  constructor(private readonly ports: SyncPorts) {
    this.reachability = new Reachability(() => ports.probe());
    this.network = ports.network ?? window;
  }

  get state(): SyncState {
    return this.current;
  }

  /** Calls `listener` with every new state; returns the unsubscribe. */
  subscribe(listener: (state: SyncState) => void): () => void {
    this.listeners.add(listener);
    return () => void this.listeners.delete(listener);
  }

  /** Starts the loops from the first state; a second start changes nothing. */
  start(): void {
    if (this.running) return;
    this.current = INITIAL_SYNC;
    const status = runStatusPoll(this.ports.status, (results) => this.update({ status: mergePoll(this.current.status, results) }));
    const flagPorts = { reachability: this.reachability, succeedsNow: (ms: number) => this.ports.succeedsNow(ms), network: this.network };
    const stopFlag = runOnlineFlag(flagPorts, (online) => {
      this.update({ online });
      this.running?.outbox.online(online);
    });
    const outbox = runOutboxSync(this.ports, (pending) => this.update({ pending }));
    this.running = { status, outbox, stopFlag };
    outbox.online(this.current.online);
  }

  /** Stops the loops; answers still on their way are dropped, and the next start begins afresh. */
  stop(): void {
    if (!this.running) return;
    this.running.status.stop();
    this.running.stopFlag();
    this.running.outbox.stop();
    this.running = null;
    this.current = INITIAL_SYNC;
  }

  /** Polls the status now (after an action, or "Try again"); nothing while stopped. */
  readonly poll = (): Promise<void> => this.running?.status.poll() ?? Promise.resolve();

  /** The offline queue's check before a send (only a probe in flight, or a new one) or a replay pass. */
  readonly reachableBefore = (use: 'send' | 'replay'): Promise<boolean> =>
    this.reachability.answer(use === 'send' ? 0 : ANSWER_SHARED_MS);

  /** Until stopped, calls `retry` once the API answers (checked every 5 s and when the network is back). */
  retryWhenReachable(retry: () => void): () => void {
    return retryWhenReachable(this.reachability, this.network, retry);
  }

  private update(change: Partial<SyncState>): void {
    const next = { ...this.current, ...change };
    if ((Object.keys(change) as Array<keyof SyncState>).every((key) => next[key] === this.current[key])) return;
    this.current = next;
    for (const listener of [...this.listeners]) listener(next);
  }
}
