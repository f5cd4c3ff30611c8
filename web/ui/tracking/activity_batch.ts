// The activity-interval batch: samples of the running time entry and the idle
// stretch of an idle stop. Sent through the transport without the API
// client's refresh: a 401 is not retried and forces no refresh. Every batch
// is recorded in the sent log as it went out, with what became of it.
import { makeIdempotencyKey } from '../../core/config';
import type { PendingSend, SentLog } from '../../core/sent_log';
import type { Transport } from '../../core/transport';
import type { ActiveTimer, ActivityAccess, DesktopAgentPolicy } from '../services';

export interface ActivityInterval {
  idempotency_key: string;
  time_entry_id: ActiveTimer['id'];
  started_at: string;
  ended_at: string;
  idle_seconds: number;
  active_seconds?: number;
  foreground_app?: string | null;
}

/** What the batch request and the samples need of the services: the transport, the probes, the sent log. */
export interface TrackingDeps {
  api: { transport: Pick<Transport, 'send'> };
  activity: Pick<ActivityAccess, 'getSystemIdleSeconds' | 'getForegroundAppName'>;
  sentLog: Pick<SentLog, 'begin'>;
}

export const IDLE_UPLOAD_WARNING = 'Idle interval upload stub failed';

const BATCHES = {
  activity: 'activity-batch',
  idle: 'idle-batch',
} as const;

/** The batch's answer; null when there was no session, so nothing was sent. A failed fetch rejects as the fetch did. */
async function postBatch(deps: TrackingDeps, kind: keyof typeof BATCHES, mode: string, intervals: ActivityInterval[]) {
  const body = JSON.stringify({ intervals });
  const record: { sent?: PendingSend; status?: number } = {};
  try {
    const delivery = await deps.api.transport.send('/activity-intervals/batch', {
      method: 'POST',
      body,
      idempotencyKey: makeIdempotencyKey(BATCHES[kind]),
      on401: 'no-retry',
      onSend: () => (record.sent = deps.sentLog.begin(kind, body, mode)),
      onStatus: (status) => (record.status = status),
    });
    if (delivery.kind === 'signed-out') return null;
    if (delivery.kind === 'unanswered') throw delivery.failure;
    return delivery.response;
  } finally {
    if (record.status !== undefined) await record.sent?.finish(record.status);
  }
}

const isOk = (status: number) => status >= 200 && status <= 299;

/** Reports an idle stretch that ends now, under the privacy mode `mode`; an error answer is only logged. */
export async function uploadIdleInterval(
  deps: TrackingDeps,
  timeEntryId: ActiveTimer['id'],
  idleSeconds: number,
  mode: string,
): Promise<void> {
  const end = Date.now();
  const interval: ActivityInterval = {
    idempotency_key: makeIdempotencyKey('idle-interval'),
    time_entry_id: timeEntryId,
    started_at: new Date(end - idleSeconds * 1000).toISOString(),
    ended_at: new Date(end).toISOString(),
    idle_seconds: idleSeconds,
  };
  const answer = await postBatch(deps, 'idle', mode, [interval]);
  if (answer && !isOk(answer.status)) console.warn(IDLE_UPLOAD_WARNING, answer.status);
}

/** Sends the intervals, taken under the privacy mode `mode`; none when there was nothing to send or no session. */
export async function uploadActivityIntervals(deps: TrackingDeps, intervals: ActivityInterval[], mode: string): Promise<unknown | null> {
  if (intervals.length === 0) return null;
  const answer = await postBatch(deps, 'activity', mode, intervals);
  if (!answer) return null;
  if (!isOk(answer.status)) throw new Error(`Activity upload failed (${answer.status})`);
  return JSON.parse(await answer.text()) as unknown;
}

/** One sample of the stretch from `start` to now, with the members the privacy mode allows. */
export async function takeActivitySample(
  deps: TrackingDeps,
  timer: Pick<ActiveTimer, 'id'>,
  policy: DesktopAgentPolicy,
  start: number,
): Promise<ActivityInterval> {
  const end = Date.now();
  const idleRead = await deps.activity.getSystemIdleSeconds();
  // Math.round rounds halves up, as wanted for these non-negative lengths.
  const length = Math.max(1, Math.round((end - start) / 1000));
  const idle = Math.min(idleRead, length);
  const sample: ActivityInterval = {
    idempotency_key: makeIdempotencyKey('activity-interval'),
    time_entry_id: timer.id,
    started_at: new Date(start).toISOString(),
    ended_at: new Date(end).toISOString(),
    idle_seconds: idle,
  };
  const { mode, enableAppNameTracking } = policy.activityTracking;
  if (mode === 'active_idle_summary' || mode === 'app_names') sample.active_seconds = Math.max(0, length - idle);
  if (mode === 'app_names' && enableAppNameTracking) sample.foreground_app = (await deps.activity.getForegroundAppName()) ?? null;
  return sample;
}
