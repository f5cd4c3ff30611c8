import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { makeProfile } from '../test_support/fake_services';
import type { DesktopAgentPolicy } from '../services';
import { takeActivitySample, uploadActivityIntervals, uploadIdleInterval, type ActivityInterval, type TrackingDeps } from './activity_batch';
import { startBatchFixture, type BatchFixture } from '../test_support/batch_fixture';
import { SentLog } from '../../core/sent_log';
import { memorySentLogPort } from '../../core/test_support/memory_sent_log';
import { Transport } from '../../core/transport';

const T0 = Date.parse('2026-03-02T09:00:00.000Z');
const KEY = /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/;

let server: BatchFixture;
beforeAll(async () => (server = await startBatchFixture()));
afterAll(() => server.close());
beforeEach(() => {
  vi.useFakeTimers({ toFake: ['Date'] });
  vi.setSystemTime(T0);
  server.batches.length = 0;
  server.answer(() => ({ status: 200 }));
});
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

/** The deps over real HTTP to `apiBaseUrl` (the fixture's by default) with the session's token `getAccessToken`. */
interface DepsOver extends Partial<TrackingDeps['activity']> {
  apiBaseUrl?: string;
  getAccessToken?: () => Promise<string | null>;
  sentLog?: TrackingDeps['sentLog'];
}

function deps({ apiBaseUrl = server.apiBaseUrl, getAccessToken = async () => 'access-1', sentLog, ...probes }: DepsOver = {}) {
  const identity = { currentWorkspaceSlug: () => 'acme', deviceId: () => 'device-7' };
  return {
    api: { transport: new Transport({ apiBaseUrl, session: { getAccessToken, currentSession: () => null }, identity }) },
    activity: {
      getSystemIdleSeconds: vi.fn(async () => 0),
      getForegroundAppName: vi.fn(async () => 'firefox'),
      ...probes,
    },
    sentLog: sentLog ?? new SentLog(memorySentLogPort()),
  } satisfies TrackingDeps;
}

function policy(mode: string, enableAppNameTracking = true): DesktopAgentPolicy {
  const p = makeProfile({}, mode).desktop_agent;
  return { ...p, activityTracking: { ...p.activityTracking, enableAppNameTracking } };
}

/** A sample whose stretch began `ms` before now, with `idle` seconds read from the probe. */
async function sampleAfter(ms: number, idle: number, p: DesktopAgentPolicy, d = deps({ getSystemIdleSeconds: async () => idle })) {
  vi.setSystemTime(T0 + ms);
  return takeActivitySample(d, { id: 'entry-9' }, p, T0);
}

describe('takeActivitySample', () => {
  it.each([
    ['60 s with 100 s idle is capped at the length', 60_000, 100, 60, 0],
    ['60 s with 15 s idle', 60_000, 15, 15, 45],
    ['under half a second counts as 1 s', 400, 0, 0, 1],
    ['half a second rounds up', 1_500, 0, 0, 2],
    ['just under a half rounds down', 2_499, 1, 1, 1],
  ])('%s', async (_, ms, idle, idleSeconds, activeSeconds) => {
    const s = await sampleAfter(ms, idle, policy('active_idle_summary'));
    expect([s.idle_seconds, s.active_seconds]).toEqual([idleSeconds, activeSeconds]);
  });

  it('records the stretch, the entry and a fresh activity-interval key, members in order', async () => {
    const s = await sampleAfter(60_000, 5, policy('app_names'));
    expect(Object.keys(s)).toEqual(['idempotency_key', 'time_entry_id', 'started_at', 'ended_at', 'idle_seconds', 'active_seconds', 'foreground_app']);
    expect(s.idempotency_key).toMatch(/^activity-interval-/);
    expect(s.idempotency_key.slice('activity-interval-'.length)).toMatch(KEY);
    expect(s).toMatchObject({ time_entry_id: 'entry-9', started_at: '2026-03-02T09:00:00.000Z', ended_at: '2026-03-02T09:01:00.000Z', foreground_app: 'firefox' });
  });

  it.each([
    ['idle_only', true, ['idle_seconds'], false],
    ['active_idle_summary', true, ['idle_seconds', 'active_seconds'], false],
    ['app_names', false, ['idle_seconds', 'active_seconds'], false],
    ['app_names', true, ['idle_seconds', 'active_seconds', 'foreground_app'], true],
  ] as const)('mode %s (app names %s) carries %j', async (mode, appNames, members, asked) => {
    const d = deps();
    const s = await sampleAfter(30_000, 3, policy(mode, appNames), d);
    expect(Object.keys(s).slice(4)).toEqual(members);
    expect(d.activity.getForegroundAppName).toHaveBeenCalledTimes(asked ? 1 : 0);
  });

  it('sends null, not nothing, when no application is in front', async () => {
    const s = await sampleAfter(30_000, 0, policy('app_names'), deps({ getForegroundAppName: async () => null }));
    expect('foreground_app' in s && s.foreground_app === null).toBe(true);
    expect(JSON.stringify(s)).toContain('"foreground_app":null');
  });
});

function interval(over: Partial<ActivityInterval> = {}): ActivityInterval {
  return { idempotency_key: 'activity-interval-x', time_entry_id: 'entry-9', started_at: 'a', ended_at: 'b', idle_seconds: 0, ...over };
}

describe('uploadActivityIntervals', () => {
  it('posts the batch with the identity headers and a fresh activity-batch key, and returns the answer', async () => {
    expect(await uploadActivityIntervals(deps(), [interval()], 'idle_only')).toEqual({ accepted: 1, duplicates: 0 });
    await uploadActivityIntervals(deps(), [interval()], 'idle_only');
    const [first, second] = server.batches;
    expect(first.path).toBe('/api/v1/activity-intervals/batch');
    expect(first.headers).toMatchObject({
      authorization: 'Bearer access-1',
      'content-type': 'application/json',
      'x-workspace-slug': 'acme',
      'x-device-id': 'device-7',
    });
    expect(first.headers['idempotency-key']).toMatch(/^activity-batch-/);
    expect(first.headers['idempotency-key']).not.toBe(second.headers['idempotency-key']);
    expect(first.body).toEqual({ intervals: [interval()] });
  });

  it('sends nothing for an empty list or without a session', async () => {
    expect(await uploadActivityIntervals(deps(), [], 'idle_only')).toBeNull();
    expect(await uploadActivityIntervals(deps({ getAccessToken: async () => null }), [interval()], 'idle_only')).toBeNull();
    expect(server.batches).toHaveLength(0);
  });

  it('fails on an error status and on an answer that is not JSON, without a second try', async () => {
    server.answer(() => ({ status: 401, text: '{"error":"expired"}' }));
    await expect(uploadActivityIntervals(deps(), [interval()], 'idle_only')).rejects.toThrow('Activity upload failed (401)');
    server.answer(() => ({ status: 200, text: 'ok' }));
    await expect(uploadActivityIntervals(deps(), [interval()], 'idle_only')).rejects.toThrow();
    expect(server.batches).toHaveLength(2);
  });
});

describe('uploadIdleInterval', () => {
  it('reports a stretch that ends now and starts exactly the idle seconds before', async () => {
    await uploadIdleInterval(deps(), 'entry-9', 734, 'idle_only');
    const [batch] = server.batches;
    expect(batch.headers['idempotency-key']).toMatch(/^idle-batch-/);
    const [iv] = batch.body.intervals;
    expect(Object.keys(iv)).toEqual(['idempotency_key', 'time_entry_id', 'started_at', 'ended_at', 'idle_seconds']);
    expect(iv.idempotency_key).toMatch(/^idle-interval-/);
    expect(iv).toMatchObject({ time_entry_id: 'entry-9', ended_at: '2026-03-02T09:00:00.000Z', idle_seconds: 734 });
    expect(Date.parse(iv.ended_at) - Date.parse(iv.started_at)).toBe(734_000);
  });

  it('counts an error answer as done, logging a warning with the status', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    server.answer(() => ({ status: 500, text: 'not json' }));
    await expect(uploadIdleInterval(deps(), 'entry-9', 60, 'idle_only')).resolves.toBeUndefined();
    expect(warn).toHaveBeenCalledWith('Idle interval upload stub failed', 500);
  });

  it('sends nothing without a session, and fails when no answer arrives', async () => {
    await uploadIdleInterval(deps({ getAccessToken: async () => null }), 'entry-9', 60, 'idle_only');
    expect(server.batches).toHaveLength(0);
    await expect(uploadIdleInterval(deps({ apiBaseUrl: 'http://127.0.0.1:9/api/v1' }), 'entry-9', 60, 'idle_only')).rejects.toBeDefined();
  });
});

describe('what the sent log records', () => {
  type Upload = (d: TrackingDeps) => Promise<unknown>;
  const sample: Upload = (d) => uploadActivityIntervals(d, [interval({ foreground_app: 'firefox' })], 'app_names');
  const idle: Upload = (d) => uploadIdleInterval(d, 'entry-9', 734, 'active_idle_summary');

  it.each<[string, Upload, number | null, object]>([
    ['an accepted sample', sample, 200, { kind: 'activity', mode: 'app_names', outcome: 'accepted', status: 200 }],
    ['a refused sample', sample, 500, { kind: 'activity', outcome: 'refused', status: 500 }],
    ['a sample refused for its token', sample, 401, { kind: 'activity', outcome: 'refused', status: 401 }],
    ['an unanswered sample', sample, null, { kind: 'activity', outcome: 'unanswered' }],
    ['an accepted idle interval', idle, 201, { kind: 'idle', mode: 'active_idle_summary', outcome: 'accepted', status: 201 }],
    ['a refused idle interval', idle, 503, { kind: 'idle', outcome: 'refused', status: 503 }],
    ['an unanswered idle interval', idle, null, { kind: 'idle', outcome: 'unanswered' }],
  ])('%s: one entry with the body as sent', async (_, upload, status, expected) => {
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    const log = new SentLog(memorySentLogPort());
    if (status !== null) server.answer(() => ({ status }));
    const d = deps({ sentLog: log, ...(status === null && { apiBaseUrl: 'http://127.0.0.1:9/api/v1' }) });
    await upload(d).catch(() => undefined);

    const entries = await log.list();
    expect(entries).toHaveLength(1);
    expect(entries[0]).toMatchObject({ ...expected, at: '2026-03-02T09:00:00.000Z' });
    if (status === null) expect(entries[0]).not.toHaveProperty('status');
    else expect(JSON.parse(entries[0].body)).toEqual(server.batches[0].body);
  });

  it('records nothing when nothing was sent', async () => {
    const log = new SentLog(memorySentLogPort());
    await uploadActivityIntervals(deps({ sentLog: log }), [], 'idle_only');
    await uploadActivityIntervals(deps({ sentLog: log, getAccessToken: async () => null }), [interval()], 'idle_only');
    await uploadIdleInterval(deps({ sentLog: log, getAccessToken: async () => null }), 'entry-9', 60, 'idle_only');
    expect(await log.list()).toEqual([]);
  });

  it('a log that cannot write changes nothing about the upload', async () => {
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    const broken = new SentLog({ ...memorySentLogPort(), add: async () => Promise.reject('the sent log is not available') });
    expect(await uploadActivityIntervals(deps({ sentLog: broken }), [interval()], 'idle_only')).toEqual({ accepted: 1, duplicates: 0 });
    expect(server.batches).toHaveLength(1);
  });
});
