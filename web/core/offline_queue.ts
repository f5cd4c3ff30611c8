// Attendance punches and timer stops must not be lost while the ERP cannot be
// reached: they go out at once when a probe finds the API, else they are
// stored in the native outbox and replayed later, in order, each under the
// idempotency key it was made with.
import { memoryActionTimes, type ActionTimes } from './action_times';
import { APP_VERSION, makeIdempotencyKey } from './config';
import { friendlyMessage } from './errors';
import { thrownMessage } from './error_message';
import type { NoticeBus } from './notice_bus';
import { responseErrorText } from './response_text';
import type { IdentitySource, Transport } from './transport';
import type { OutboxItem } from '../native/commands';

export type QueueKind = 'attendance_punch' | 'timer_stop';

export interface QueueableAction {
  kind: QueueKind | string;
  path: string;
  body: Record<string, unknown>;
  idempotencyKey?: string;
}

/** The outbox commands the queue uses. */
export interface OutboxPort {
  enqueue(kind: string, payload: string, idempotencyKey: string): Promise<number>;
  listPending(): Promise<OutboxItem[]>;
  remove(id: number): Promise<void>;
  count(): Promise<number>;
  incrementAttempts(id: number): Promise<void>;
}

export interface OfflineQueueDeps {
  transport: Pick<Transport, 'send' | 'probe'>;
  /** The device id the punches carry. */
  identity: Pick<IdentitySource, 'deviceId'>;
  outbox: OutboxPort;
  notices: NoticeBus;
  /** The webview's online flag. */
  isOnline?: () => boolean;
  /** When each queued action was made; in memory when not given. */
  madeAt?: ActionTimes;
  /** Asked before a send and before a replay pass; the queue's own probe when not given. */
  reachable?: (before: 'send' | 'replay') => Promise<boolean>;
}

export const QUEUED_NOTICE = 'Offline — action queued for sync.';
/** Raised when the outbox could not store an action (disk full, read-only folder, no outbox). */
export const NOT_SAVED = 'Offline action not saved on this computer.';
export const PROBE_TIMEOUT_MS = 4000;

const REPLAY_TARGETS: Record<string, { path: string; conflict: string; name: string }> = {
  attendance_punch: { path: '/attendance', conflict: 'Sync conflict — punch was already recorded.', name: 'attendance punch' },
  timer_stop: { path: '/timers/stop', conflict: 'Sync conflict — timer stop already applied.', name: 'timer stop' },
};

const isSuccess = (status: number) => status >= 200 && status <= 299;

export type ReplayVerdict = 'done' | 'conflict' | 'hold' | 'drop';

/**
 * What a replay answer means for the stored item. Only a failure that may pass
 * holds the queue back (to keep the user's actions in order): no answer, a
 * server error, an expired token, a timeout, rate limiting. Any other 4xx will
 * never be accepted, so it must not block the actions behind it.
 */
export function replayVerdict(status: number | null): ReplayVerdict {
  if (status === null || status >= 500 || status === 401 || status === 408 || status === 429) return 'hold';
  if (isSuccess(status)) return 'done';
  if (status === 409) return 'conflict';
  return status >= 400 ? 'drop' : 'hold';
}

const twoDigits = (n: number) => String(n).padStart(2, '0');

/** "Couldn't sync the timer stop made at 14:05 — Time tracking from desktop is disabled." */
export function refusedNotice(kindName: string, madeAt: Date | null, serverText: string): string {
  const when = madeAt ? ` made at ${twoDigits(madeAt.getHours())}:${twoDigits(madeAt.getMinutes())}` : '';
  return `Couldn't sync the ${kindName}${when} — ${serverText}`;
}

export class OfflineQueue {
  private replaying = false;
  private readonly isOnline: () => boolean;

  private readonly madeAt: ActionTimes;
  private readonly reachable: (before: 'send' | 'replay') => Promise<boolean>;

  constructor(private readonly deps: OfflineQueueDeps) {
    this.isOnline = deps.isOnline ?? (() => globalThis.navigator?.onLine ?? true);
    this.madeAt = deps.madeAt ?? memoryActionTimes();
    this.reachable = deps.reachable ?? (() => this.isApiReachable());
  }

  /** Whether the API answers OPTIONS "/me" with a 2xx within 4 s. Never fails. */
  async isApiReachable(): Promise<boolean> {
    if (!this.isOnline()) return false;
    return this.deps.transport.probe('/me', PROBE_TIMEOUT_MS);
  }

  /**
   * The POST of both the immediate send and the replay: no refresh, no retry.
   * A failed fetch rejects with what the fetch threw.
   */
  async sendIdempotent(path: string, body: string, key: string): Promise<Response> {
    const delivery = await this.deps.transport.send(path, { method: 'POST', body, idempotencyKey: key, on401: 'no-retry' });
    if (delivery.kind === 'signed-out') throw new Error('Not signed in');
    if (delivery.kind === 'unanswered') throw delivery.failure;
    return delivery.response;
  }

  async sendOrQueue(action: QueueableAction): Promise<'online' | 'queued'> {
    const key = action.idempotencyKey ?? makeIdempotencyKey(action.kind);
    const payload = JSON.stringify(action.body);
    if (await this.reachable('send')) {
      const response = await this.sendIdempotent(action.path, payload, key);
      if (!isSuccess(response.status)) {
        throw new Error(responseErrorText(await response.text(), response.status));
      }
      return 'online';
    }
    try {
      await this.deps.outbox.enqueue(action.kind, payload, key);
    } catch (failure) {
      console.warn('[outbox] could not store an action:', thrownMessage(failure));
      throw new Error(NOT_SAVED);
    }
    this.madeAt.record(key, new Date());
    this.deps.notices.publish(QUEUED_NOTICE, 'info');
    return 'queued';
  }

  punchAttendance(type: 'in' | 'out', mode: 'office' | 'wfh'): Promise<'online' | 'queued'> {
    return this.sendOrQueue({
      kind: 'attendance_punch',
      path: '/attendance',
      body: { type, mode, device_id: this.deps.identity.deviceId(), client_version: APP_VERSION },
    });
  }

  stopTimer(entryId?: string | null): Promise<'online' | 'queued'> {
    return this.sendOrQueue({
      kind: 'timer_stop',
      path: '/timers/stop',
      body: entryId ? { entry_id: entryId } : {},
    });
  }

  /** Whether the outbox holds a stop of this timer that has not been delivered yet. */
  async isStopQueued(entryId: string | number): Promise<boolean> {
    const items = await this.deps.outbox.listPending();
    return items.some((item) => {
      if (item.kind !== 'timer_stop') return false;
      try {
        const body = JSON.parse(item.payload) as { entry_id?: unknown };
        return body.entry_id !== undefined && String(body.entry_id) === String(entryId);
      } catch {
        return false;
      }
    });
  }

  /** Sends one stored item; true when the API accepted it. Failures end the pass. */
  async replayItem(item: OutboxItem): Promise<boolean> {
    return (await this.replayOne(item)) === 'synced';
  }

  private async replayOne(item: OutboxItem): Promise<'synced' | 'removed' | 'dropped' | 'kept' | 'unsent'> {
    await this.deps.outbox.incrementAttempts(item.id);
    const target = REPLAY_TARGETS[item.kind];
    if (!target) return 'unsent';
    const response = await this.sendIdempotent(target.path, item.payload, item.idempotency_key);
    const verdict = replayVerdict(response.status);
    if (verdict === 'done') {
      await this.removeItem(item);
      return 'synced';
    }
    if (verdict === 'conflict') {
      this.deps.notices.publish(friendlyMessage(target.conflict, 409), 'error');
      await this.removeItem(item);
      return 'removed';
    }
    const text = responseErrorText(await response.text(), response.status);
    if (verdict === 'drop') {
      this.deps.notices.publish(refusedNotice(target.name, this.madeAt.get(item.idempotency_key), text), 'error');
      await this.removeItem(item);
      return 'dropped';
    }
    this.deps.notices.publish(friendlyMessage(text, response.status), 'error');
    return 'kept';
  }

  private async removeItem(item: OutboxItem): Promise<void> {
    await this.deps.outbox.remove(item.id);
    this.madeAt.forget(item.idempotency_key);
  }

  /** Replays every stored item, oldest first; resolves with the number still stored. */
  async replayOutbox(): Promise<number> {
    if (this.replaying) return this.deps.outbox.count();
    this.replaying = true;
    try {
      if (!(await this.reachable('replay'))) return await this.deps.outbox.count();
      let synced = 0;
      for (const item of await this.deps.outbox.listPending()) {
        const outcome = await this.replayOne(item);
        if (outcome === 'synced') synced += 1;
        // An item held back keeps everything behind it waiting: sent first, a
        // later "out" would meet 409 "Not punched in" and be dropped as already
        // recorded, and the API would see the user's actions out of order.
        if (outcome === 'kept') break;
      }
      if (synced > 0) {
        this.deps.notices.publish(`Synced ${synced} offline action${synced > 1 ? 's' : ''}.`, 'info');
      }
      return await this.deps.outbox.count();
    } finally {
      this.replaying = false;
    }
  }
}
