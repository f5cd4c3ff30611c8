// @vitest-environment node
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { installBridge } from '../native/bridge';
import * as commands from '../native/commands';
import { NoticeBus, type NoticeKind } from './notice_bus';
import { StoredActionTimes } from './action_times';
import { NOT_SAVED, OfflineQueue, QUEUED_NOTICE, replayVerdict, type ReplayVerdict } from './offline_queue';
import { describeError } from './errors';
import { isAuthPath, makeSessionManager, sessionAnswer } from './test_support/auth_fixture';
import { installFakeNative, type FakeNative } from './test_support/fake_bridge';
import { startHttpFixture, type Answer, type HttpFixture, type RecordedRequest } from './test_support/http_fixture';
import type { SessionManager } from './session';
import { Transport } from './transport';

const DEVICE = '0f8fad5b-d9cb-469f-a165-70867728950e';
const identity = { currentWorkspaceSlug: () => 'acme', deviceId: () => DEVICE };
const outbox = {
  enqueue: commands.outboxEnqueue,
  listPending: commands.outboxListPending,
  remove: commands.outboxRemove,
  count: commands.outboxCount,
  incrementAttempts: commands.outboxIncrementAttempts,
};

let server: HttpFixture;
let native: FakeNative;
let manager: SessionManager;
let queue: OfflineQueue;
let online: boolean;
let notices: Array<[string, NoticeKind]>;
let probeAnswer: () => Answer | Promise<Answer>;
let postAnswer: (req: RecordedRequest) => Answer;

beforeAll(async () => {
  server = await startHttpFixture((req) => {
    if (isAuthPath(req.path)) return { status: 200, body: sessionAnswer() };
    return req.method === 'OPTIONS' ? probeAnswer() : postAnswer(req);
  });
});
afterAll(() => server.close());
beforeEach(async () => {
  native = installFakeNative();
  manager = makeSessionManager(server);
  await manager.passwordSignIn('demo@norrel.test', 'kelvo-demo');
  server.requests.length = 0;
  online = true;
  notices = [];
  probeAnswer = () => ({ status: 204 });
  postAnswer = () => ({ status: 201, body: {} });
  const bus = new NoticeBus();
  bus.subscribe((text, kind) => notices.push([text, kind]));
  queue = new OfflineQueue({ transport: transportAt(`${server.url}/api/v1`), identity, outbox, notices: bus, isOnline: () => online });
});
afterEach(() => {
  installBridge(null);
  vi.useRealTimers();
});

const transportAt = (apiBaseUrl: string) => new Transport({ apiBaseUrl, session: manager, identity });
const posts = () => server.requests.filter((r) => r.method === 'POST');

describe('isApiReachable', () => {
  it.each([
    [204, true],
    [200, true],
    [299, true],
    [401, false],
    [405, false],
    [404, false],
    [500, false],
    [503, false],
  ])('OPTIONS /me answered %i → %s', async (status, reachable) => {
    probeAnswer = () => ({ status });
    expect(await queue.isApiReachable()).toBe(reachable);
    const [probe] = server.requests;
    expect([probe.method, probe.path]).toEqual(['OPTIONS', '/api/v1/me']);
    expect(probe.headers.authorization).toBeUndefined();
    expect(probe.headers['x-device-id']).toBeUndefined();
  });

  it('is false without a request when the webview is offline', async () => {
    online = false;
    expect(await queue.isApiReachable()).toBe(false);
    expect(server.requests).toHaveLength(0);
  });

  it('is false when nothing listens', async () => {
    const dead = new OfflineQueue({ transport: transportAt('http://127.0.0.1:9/api/v1'), identity, outbox, notices: new NoticeBus() });
    expect(await dead.isApiReachable()).toBe(false);
  });

  it('gives up after 4 s without an answer', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    probeAnswer = () => ({ status: 204, hang: true });
    let settled: boolean | undefined;
    const probe = queue.isApiReachable().then((r) => (settled = r));
    // Poll with setImmediate: it is not faked, so no fake time passes while the request travels.
    while (server.requests.length === 0) await new Promise((r) => setImmediate(r));
    await vi.advanceTimersByTimeAsync(3_999);
    expect(settled).toBeUndefined();
    await vi.advanceTimersByTimeAsync(1);
    await probe;
    expect(settled).toBe(false);
  });
});

describe('sendOrQueue', () => {
  it('a punch accepted at once returns "online", stores nothing and publishes nothing', async () => {
    expect(await queue.punchAttendance('in', 'wfh')).toBe('online');
    const [post] = posts();
    expect(post.path).toBe('/api/v1/attendance');
    expect(JSON.parse(post.body)).toEqual({ type: 'in', mode: 'wfh', device_id: DEVICE, client_version: '0.1.0' });
    expect(post.headers['idempotency-key']).toMatch(/^attendance_punch-[0-9a-f-]{36}$/);
    expect(post.headers['content-type']).toBe('application/json');
    expect(post.headers['x-workspace-slug']).toBe('acme');
    expect(native.outbox).toHaveLength(0);
    expect(notices).toEqual([]);
  });

  it('an error answer fails with its text and stores nothing', async () => {
    postAnswer = () => ({ status: 409, body: { error: 'Already punched in' } });
    await expect(queue.punchAttendance('in', 'office')).rejects.toThrow('Already punched in');
    expect(native.outbox).toHaveLength(0);
  });

  it.each([
    ['the webview is offline', () => (online = false), 0],
    ['the probe is answered 401', () => (probeAnswer = () => ({ status: 401 })), 1],
    ['the probe is answered 405', () => (probeAnswer = () => ({ status: 405 })), 1],
  ])('stores the action when %s', async (_name, arrange, requests) => {
    arrange();
    expect(await queue.punchAttendance('out', 'office')).toBe('queued');
    expect(server.requests).toHaveLength(requests);
    expect(native.outbox).toHaveLength(1);
    const [item] = native.outbox;
    expect(item.kind).toBe('attendance_punch');
    expect(JSON.parse(item.payload)).toEqual({ type: 'out', mode: 'office', device_id: DEVICE, client_version: '0.1.0' });
    expect(item.idempotency_key).toMatch(/^attendance_punch-/);
    expect(notices).toEqual([[QUEUED_NOTICE, 'info']]);
    expect(QUEUED_NOTICE).toBe('Offline — action queued for sync.');
  });

  it.each([
    ['the disk is full', 'database or disk is full'],
    ['the folder is read-only', 'attempt to write a readonly database'],
    ['there is no outbox', 'the outbox is not available'],
  ])('an enqueue that fails because %s says "not saved", never "queued"', async (_name, failure) => {
    online = false;
    native.failures.set('outbox_enqueue', failure);
    await expect(queue.stopTimer('e1')).rejects.toThrow(NOT_SAVED);
    expect(notices).toEqual([]);
    expect(describeError(NOT_SAVED).title).toBe('Not saved');
    expect(describeError(NOT_SAVED).message).toMatch(/couldn't store this action.*won't sync/);
  });

  it('a 401 is not retried and forces no refresh: one request, its text, nothing stored', async () => {
    postAnswer = () => ({ status: 401, body: { error: 'Invalid or expired token' } });
    await expect(queue.stopTimer('e1')).rejects.toThrow('Invalid or expired token');
    expect(posts()).toHaveLength(1);
    expect(server.requests.filter((r) => isAuthPath(r.path))).toHaveLength(0);
    expect(native.outbox).toHaveLength(0);
  });

  it('without a token fails "Not signed in" after a good probe and stores nothing', async () => {
    await manager.signOut();
    await expect(queue.stopTimer('e1')).rejects.toThrow('Not signed in');
    expect(native.outbox).toHaveLength(0);
  });

  it.each([
    ['a known timer', 'entry-9', { entry_id: 'entry-9' }],
    ['no known timer', null, {}],
  ])('a stop with %s', async (_name, entryId, body) => {
    online = false;
    await queue.stopTimer(entryId);
    expect(native.outbox[0].kind).toBe('timer_stop');
    expect(JSON.parse(native.outbox[0].payload)).toEqual(body);
  });

  it('asks a given reachability check, in place of its own probe, before each send and each replay pass', async () => {
    const asked: string[] = [];
    let reachable = false;
    const checked = new OfflineQueue({
      transport: transportAt(`${server.url}/api/v1`),
      identity,
      outbox,
      notices: new NoticeBus(),
      reachable: async (before) => {
        asked.push(before);
        return reachable;
      },
    });
    expect(await checked.punchAttendance('in', 'office')).toBe('queued');
    expect(await checked.replayOutbox()).toBe(1);
    reachable = true;
    expect(await checked.replayOutbox()).toBe(0);
    expect(await checked.stopTimer('e1')).toBe('online');
    expect(asked).toEqual(['send', 'replay', 'replay', 'send']);
    expect(server.requests.filter((r) => r.method === 'OPTIONS')).toHaveLength(0);
    expect(posts().map((p) => p.path)).toEqual(['/api/v1/attendance', '/api/v1/timers/stop']);
  });
});

describe('replay answers', () => {
  it.each<[string, number | null, ReplayVerdict]>([
    ['no answer', null, 'hold'],
    ['200', 200, 'done'],
    ['201', 201, 'done'],
    ['204', 204, 'done'],
    ['409 conflict', 409, 'conflict'],
    ['401 expired token', 401, 'hold'],
    ['408 timeout', 408, 'hold'],
    ['429 rate limited', 429, 'hold'],
    ['500', 500, 'hold'],
    ['502', 502, 'hold'],
    ['503', 503, 'hold'],
    ['400 validation', 400, 'drop'],
    ['403 attendance disabled', 403, 'drop'],
    ['404 unknown employee', 404, 'drop'],
    ['422 unprocessable', 422, 'drop'],
  ])('%s → %s', (_name, status, verdict) => {
    expect(replayVerdict(status)).toBe(verdict);
  });
});

describe('replayOutbox', () => {
  async function queueThree() {
    online = false;
    await queue.punchAttendance('in', 'office');
    await queue.stopTimer('e1');
    await queue.punchAttendance('out', 'office');
    online = true;
    notices.length = 0;
    server.requests.length = 0;
  }

  it('201, 409 and 500 in one pass: removes two, keeps one, publishes the exact notices', async () => {
    await queueThree();
    const keys = native.outbox.map((i) => i.idempotency_key);
    const answers = [{ status: 201, body: {} }, { status: 409, body: { error: 'dup' } }, { status: 500, body: { error: 'Internal error' } }];
    postAnswer = () => answers.shift()!;
    expect(await queue.replayOutbox()).toBe(1);
    expect(posts().map((p) => [p.path, p.headers['idempotency-key']])).toEqual([
      ['/api/v1/attendance', keys[0]],
      ['/api/v1/timers/stop', keys[1]],
      ['/api/v1/attendance', keys[2]],
    ]);
    expect(notices).toEqual([
      ['Sync conflict — timer stop already applied.', 'error'],
      ['Norrel had a problem processing that request. Try again shortly.', 'error'],
      ['Synced 1 offline action.', 'info'],
    ]);
    expect(native.outbox.map((i) => [i.idempotency_key, i.attempts])).toEqual([[keys[2], 1]]);
  });

  it('an item answered 500 holds back the items behind it, so nothing is reordered or dropped', async () => {
    online = false;
    await queue.punchAttendance('in', 'office');
    await queue.punchAttendance('out', 'office');
    online = true;
    const keys = native.outbox.map((i) => i.idempotency_key);
    postAnswer = () => ({ status: 500, body: { error: 'Internal error' } });
    expect(await queue.replayOutbox()).toBe(2);
    expect(posts().map((p) => p.headers['idempotency-key'])).toEqual([keys[0]]);
    expect(native.outbox.map((i) => i.attempts)).toEqual([1, 0]);
    postAnswer = () => ({ status: 201, body: {} });
    expect(await queue.replayOutbox()).toBe(0);
    expect(posts().map((p) => p.headers['idempotency-key'])).toEqual([keys[0], keys[0], keys[1]]);
  });

  it('a permanently refused punch is dropped with one notice naming it, and the two actions behind it go out in order', async () => {
    const storage = new Map<string, string>();
    const madeAt = new StoredActionTimes({ getItem: (k) => storage.get(k) ?? null, setItem: (k, v) => void storage.set(k, v) });
    const bus = new NoticeBus();
    bus.subscribe((text, kind) => notices.push([text, kind]));
    queue = new OfflineQueue({ transport: transportAt(`${server.url}/api/v1`), identity, outbox, notices: bus, isOnline: () => online, madeAt });
    online = false;
    const made = new Date();
    await queue.punchAttendance('in', 'wfh');
    await queue.punchAttendance('in', 'office');
    await queue.stopTimer('e7');
    online = true;
    notices.length = 0;
    const keys = native.outbox.map((i) => i.idempotency_key);
    const answers = [{ status: 403, body: { error: 'Desktop attendance is disabled for your workspace' } }, { status: 201 }, { status: 200 }];
    postAnswer = () => answers.shift()!;
    expect(await queue.replayOutbox()).toBe(0);
    expect(posts().map((p) => p.headers['idempotency-key'])).toEqual(keys);
    const hhmm = `${String(made.getHours()).padStart(2, '0')}:${String(made.getMinutes()).padStart(2, '0')}`;
    expect(notices).toEqual([
      [`Couldn't sync the attendance punch made at ${hhmm} — Desktop attendance is disabled for your workspace`, 'error'],
      ['Synced 2 offline actions.', 'info'],
    ]);
    expect(JSON.parse(storage.get('kelvo.queuedActionTimes')!)).toEqual({});
    // Nothing left to refuse: a later pass is silent.
    expect(await queue.replayOutbox()).toBe(0);
    expect(notices).toHaveLength(2);
  });

  it('a punch conflict publishes the punch sentence', async () => {
    online = false;
    await queue.punchAttendance('in', 'office');
    online = true;
    notices.length = 0;
    postAnswer = () => ({ status: 409 });
    expect(await queue.replayOutbox()).toBe(0);
    expect(notices).toEqual([['Sync conflict — punch was already recorded.', 'error']]);
  });

  it('sends the stored payload and key unchanged on every attempt', async () => {
    online = false;
    await queue.punchAttendance('in', 'office');
    online = true;
    const stored = { ...native.outbox[0] };
    postAnswer = () => ({ status: 503, body: { error: 'Maintenance' } });
    await queue.replayOutbox();
    await queue.replayOutbox();
    postAnswer = () => ({ status: 201 });
    await queue.replayOutbox();
    expect(posts().map((p) => [p.body, p.headers['idempotency-key']])).toEqual(
      Array(3).fill([stored.payload, stored.idempotency_key]),
    );
    expect(native.outbox).toHaveLength(0);
  });

  it('two synced items give the plural notice', async () => {
    online = false;
    await queue.punchAttendance('in', 'office');
    await queue.stopTimer(null);
    online = true;
    notices.length = 0;
    expect(await queue.replayOutbox()).toBe(0);
    expect(notices).toEqual([['Synced 2 offline actions.', 'info']]);
  });

  it('a second pass during the first one’s probe sends nothing and returns the count', async () => {
    await queueThree();
    let releaseProbe!: () => void;
    probeAnswer = () => new Promise<Answer>((resolve) => (releaseProbe = () => resolve({ status: 204 })));
    const first = queue.replayOutbox();
    await vi.waitFor(() => expect(server.requests).toHaveLength(1), { interval: 5 });
    expect(await queue.replayOutbox()).toBe(3);
    expect(server.requests).toHaveLength(1);
    releaseProbe();
    expect(await first).toBe(0);
    expect(posts()).toHaveLength(3);
  });

  it('does nothing but count when the API is unreachable', async () => {
    await queueThree();
    probeAnswer = () => ({ status: 502 });
    expect(await queue.replayOutbox()).toBe(3);
    expect(posts()).toHaveLength(0);
    expect(native.outbox.every((i) => i.attempts === 0)).toBe(true);
  });

  it('an unknown kind stays and only its attempt count grows', async () => {
    await commands.outboxEnqueue('screenshot_upload', '{}', 'k-1');
    await queue.replayOutbox();
    await queue.replayOutbox();
    expect(posts()).toHaveLength(0);
    expect(native.outbox.map((i) => [i.kind, i.attempts])).toEqual([['screenshot_upload', 2]]);
    expect(notices).toEqual([]);
  });

  it('a failure ends the pass at that item: later items wait, no synced notice', async () => {
    await queueThree();
    await manager.signOut();
    await expect(queue.replayOutbox()).rejects.toThrow('Not signed in');
    expect(native.outbox.map((i) => i.attempts)).toEqual([1, 0, 0]);
    expect(notices).toEqual([]);
    // The running mark was cleared: a later pass can run.
    await manager.passwordSignIn('demo@norrel.test', 'kelvo-demo');
    expect(await queue.replayOutbox()).toBe(0);
  });
});
