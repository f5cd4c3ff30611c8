// @vitest-environment node
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { installBridge } from '../native/bridge';
import { ApiClient, ApiClientError } from './api_client';
import { describeError } from './errors';
import { isAuthPath, makeSessionManager, sessionAnswer } from './test_support/auth_fixture';
import { installFakeNative } from './test_support/fake_bridge';
import { startHttpFixture, type Answer, type HttpFixture, type RecordedRequest } from './test_support/http_fixture';
import type { SessionManager } from './session';
import { SentLog } from './sent_log';
import { memorySentLogPort } from './test_support/memory_sent_log';
import { Transport } from './transport';

const DEVICE = '0f8fad5b-d9cb-469f-a165-70867728950e';
/** The least profile answer the dashboard reads. */
const PROFILE = {
  employee: { full_name: 'First Last', email: 'first@example.com' },
  workspace: { slug: 'acme', name: 'Acme Inc' },
  device_registration: null,
  desktop_agent: { activityTracking: { mode: 'idle_only' }, idleDetection: { enabled: true, pauseTimerAfterMinutes: 10 } },
};
const identity = { currentWorkspaceSlug: () => 'acme', deviceId: () => DEVICE };

let server: HttpFixture;

let manager: SessionManager;
let api: ApiClient;
let apiAnswer: (req: RecordedRequest) => Answer | Promise<Answer>;
let authAnswer: (req: RecordedRequest) => Answer;

beforeAll(async () => {
  server = await startHttpFixture((req) => (isAuthPath(req.path) ? authAnswer(req) : apiAnswer(req)));
});
afterAll(() => server.close());
beforeEach(async () => {
  installFakeNative();
  authAnswer = () => ({ status: 200, body: sessionAnswer() });
  apiAnswer = () => ({ status: 200, body: {} });
  manager = makeSessionManager(server);
  await manager.passwordSignIn('demo@norrel.test', 'kelvo-demo');
  server.requests.length = 0;
  api = clientAt(`${server.url}/api/v1`);
});
afterEach(() => installBridge(null));

const clientAt = (apiBaseUrl: string, sentLog?: SentLog) =>
  new ApiClient({ transport: new Transport({ apiBaseUrl, session: manager, identity }), sentLog });

const apiRequests = () => server.requests.filter((r) => !isAuthPath(r.path));
const failure = (promise: Promise<unknown>) => promise.then(() => expect.fail('should fail'), (e: ApiClientError) => e);

describe('request headers', () => {
  it('a GET carries the identity headers and no Content-Type', async () => {
    apiAnswer = () => ({ status: 200, body: { workspaces: [{ id: '1', slug: 'acme', name: 'Acme' }] } });
    expect(await api.listWorkspaces()).toEqual([{ id: '1', slug: 'acme', name: 'Acme' }]);
    const [req] = apiRequests();
    expect([req.method, req.path]).toEqual(['GET', '/api/v1/workspaces']);
    expect(req.headers.authorization).toBe(`Bearer ${manager.currentSession()!.access_token}`);
    expect(req.headers['x-workspace-slug']).toBe('acme');
    expect(req.headers['x-device-id']).toBe(DEVICE);
    expect(req.headers['content-type']).toBeUndefined();
  });

  it('a POST with a body is JSON unless the caller set a type; identity headers override the caller', async () => {
    await api.request('/x', { method: 'POST', body: '{}' });
    await api.request('/y', { method: 'POST', body: 'a=b', headers: { 'content-type': 'text/plain', 'x-device-id': 'spoof' } });
    const [json, text] = apiRequests();
    expect(json.headers['content-type']).toBe('application/json');
    expect(text.headers['content-type']).toBe('text/plain');
    expect(text.headers['x-device-id']).toBe(DEVICE);
  });

  it.each([
    ['a note of only spaces is left out', '   ', undefined, { task_id: 't1', billable: true }],
    ['a note is trimmed', '  fixing  ', false, { task_id: 't1', billable: false, note: 'fixing' }],
    ['no note', undefined, true, { task_id: 't1', billable: true }],
  ])('startTimer: %s', async (_name, note, billable, body) => {
    await api.startTimer('t1', note, billable);
    expect(JSON.parse(apiRequests()[0].body)).toEqual(body);
  });

  it('registerDevice sends the version and the consent time in UTC', async () => {
    await api.registerDevice('Desk', 'linux', 'idle_only');
    const body = JSON.parse(apiRequests()[0].body);
    expect(body).toMatchObject({ device_label: 'Desk', platform: 'linux', app_version: '0.1.0', consent_mode: 'idle_only' });
    expect(body.consent_at).toMatch(/^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/);
  });
});

describe('answers', () => {
  it('a 204 yields nothing', async () => {
    apiAnswer = () => ({ status: 204 });
    expect(await api.request('/timers/stop', { method: 'POST', body: '{}' })).toBeUndefined();
  });

  it('unwraps the catalogue members', async () => {
    apiAnswer = (req) =>
      req.path.endsWith('/timers/active') ? { status: 200, body: { timer: null } } : { status: 200, body: { data: [{ id: 'p', name: 'P' }] } };
    expect(await api.getActiveTimer()).toBeNull();
    expect(await api.listMyProjects()).toEqual([{ id: 'p', name: 'P' }]);
    expect(apiRequests().map((r) => r.path)).toEqual(['/api/v1/timers/active', '/api/v1/projects/mine']);
  });

  it('an error answer becomes an ApiClientError with its text and status', async () => {
    apiAnswer = () => ({ status: 409, body: { error: ' Already punched in ' } });
    const error = await failure(api.getMe());
    expect(error).toBeInstanceOf(ApiClientError);
    expect([error.name, error.message, error.status]).toEqual(['ApiClientError', 'Already punched in', 409]);
  });

  it.each([
    ['cut off', '{"timer": {"id": "e1", "ta'],
    ['a markup page', '<html><body>OK</body></html>'],
  ])('a success whose body is not JSON (%s) fails as a request in the catalogue\'s words', async (_case, body) => {
    apiAnswer = () => ({ status: 200, body });
    const error = await failure(api.request('/timers/start', { method: 'POST', body: '{}' }));
    expect([error.message, error.status]).toEqual(['Request failed (200)', 200]);
    expect(describeError(error.message, error.status).title).toBe('Request failed');
  });

  it('no answer gives status 0 with the failure text', async () => {
    const dead = clientAt('http://127.0.0.1:9/api/v1');
    const error = await failure(dead.getMe());
    expect(error.status).toBe(0);
    expect(error.message).toBe('fetch failed');
  });

  it.each<[string, Answer | null, boolean]>([
    ['a 200 with JSON', { status: 200, body: {} }, true],
    ['a 204', { status: 204 }, true],
    ['a 500', { status: 500, body: { error: 'down' } }, false],
    ['a 409', { status: 409, body: { error: 'Already punched in' } }, false],
    ['a 200 with a markup page', { status: 200, body: '<html>portal</html>' }, false],
    ['no request at all', null, false],
  ])('succeedsNow after %s: %s', async (_case, answer, expected) => {
    if (answer) apiAnswer = () => answer;
    const request = answer ? api.request('/me').catch(() => undefined) : null;
    expect(await api.succeedsNow(4_000)).toBe(expected);
    await request;
  });

  it('succeedsNow counts a request started later in the same task, and waits for a slow one only up to its limit', async () => {
    apiAnswer = () => ({ status: 200, body: PROFILE });
    const asked = api.succeedsNow(4_000);
    const request = api.getMe();
    expect(await asked).toBe(true);
    await request;

    let answerSlowly: () => void = () => undefined;
    apiAnswer = () => new Promise<Answer>((resolve) => (answerSlowly = () => resolve({ status: 200, body: PROFILE })));
    const slow = api.getMe();
    const started = Date.now();
    expect(await api.succeedsNow(300)).toBe(false);
    expect(Date.now() - started).toBeGreaterThanOrEqual(290);
    answerSlowly();
    await slow;
  });

  it('without a token fails "Not signed in" and sends nothing', async () => {
    await manager.signOut();
    server.requests.length = 0;
    const error = await failure(api.getMe());
    expect([error.message, error.status]).toEqual(['Not signed in', 401]);
    expect(server.requests).toHaveLength(0);
  });
});

describe('answer checks', () => {
  type Call = (client: ApiClient) => Promise<unknown>;
  const profile: Call = (c) => c.getMe();
  const activeTimer: Call = (c) => c.getActiveTimer();
  const attendance: Call = (c) => c.getAttendanceToday();
  const summary: Call = (c) => c.getTodaySummary();
  const timer = { id: 'e1', task_title: 'Task', project_name: 'P', elapsed_seconds: 60 };
  const wrongTypes = { status: 5, is_punched_in: 'yes', punches: 7, timer: [1], total_minutes: {} };

  it.each<[string, Call, Answer]>([
    ['an array as the timer', activeTimer, { status: 200, body: { timer: [1] } }],
    ['a timer without an id', activeTimer, { status: 200, body: { timer: { task_title: 'T', elapsed_seconds: 5 } } }],
    ['a timer with a text clock', activeTimer, { status: 200, body: { timer: { ...timer, elapsed_seconds: '5' } } }],
    ['null as the timer answer', activeTimer, { status: 200, body: null }],
    ['a 204 as the timer answer', activeTimer, { status: 204 }],
    ['"yes" as the punched-in flag', attendance, { status: 200, body: { is_punched_in: 'yes' } }],
    ['attendance as a number', attendance, { status: 200, body: 7 }],
    ['an object as the total', summary, { status: 200, body: { total_minutes: {} } }],
    ['a 204 as the profile', profile, { status: 204 }],
    ['a profile without its policy', profile, { status: 201, body: { ...PROFILE, desktop_agent: undefined } }],
    ['a profile without a workspace', profile, { status: 200, body: { ...PROFILE, workspace: null } }],
    ['a registration that is not a record', profile, { status: 200, body: { ...PROFILE, device_registration: 'yes' } }],
    ['a text as the profile', profile, { status: 200, body: '"maintenance"' }],
    ['the wrong types, as the timer', activeTimer, { status: 200, body: wrongTypes }],
    ['the wrong types, as attendance', attendance, { status: 200, body: wrongTypes }],
    ['the wrong types, as the day summary', summary, { status: 200, body: wrongTypes }],
  ])('%s fails as a status the dashboard could not load', async (_case, call, answer) => {
    apiAnswer = () => answer;
    const error = await failure(call(api));
    expect(error).toBeInstanceOf(ApiClientError);
    expect([error.message, error.status]).toEqual(['Failed to load status', answer.status]);
  });

  it.each<[string, Call, unknown, unknown]>([
    ['a timer whose id is a number, as the API sends it', activeTimer, { timer: { ...timer, id: 12 } }, { ...timer, id: 12 }],
    ['no timer', activeTimer, { timer: null }, null],
    ['a timer answer without its member', activeTimer, {}, null],
    ['a profile', profile, PROFILE, PROFILE],
    ['attendance', attendance, { is_punched_in: true, punches: [] }, { is_punched_in: true, punches: [] }],
    ['a day summary', summary, { total_minutes: 42 }, { total_minutes: 42 }],
  ])('takes %s', async (_case, call, body, expected) => {
    apiAnswer = () => ({ status: 200, body });
    expect(await call(api)).toEqual(expected);
  });

  it('an answer that is not the record still counts as an answer for succeedsNow', async () => {
    apiAnswer = () => ({ status: 200, body: { total_minutes: 'many' } });
    const request = api.getTodaySummary().catch(() => undefined);
    expect(await api.succeedsNow(4_000)).toBe(true);
    await request;
  });
});

describe('401 handling', () => {
  it('refreshes once and retries; a second 401 fails with its text after exactly two requests', async () => {
    apiAnswer = () => ({ status: 401, body: { error: 'Invalid or expired token' } });
    const error = await failure(api.getMe());
    expect([error.message, error.status]).toEqual(['Invalid or expired token', 401]);
    expect(apiRequests()).toHaveLength(2);
    expect(server.requests.filter((r) => isAuthPath(r.path))).toHaveLength(1);
    expect(apiRequests()[1].headers.authorization).toBe(`Bearer ${manager.currentSession()!.access_token}`);
    expect(apiRequests()[0].headers.authorization).not.toBe(apiRequests()[1].headers.authorization);
  });

  it('succeeds with the retried answer', async () => {
    let calls = 0;
    apiAnswer = () => (++calls === 1 ? { status: 401 } : { status: 200, body: { total_minutes: 42 } });
    expect(await api.getTodaySummary()).toEqual({ total_minutes: 42 });
  });

  it.each([
    ['a refresh that fails without signing out', { status: 400, body: { msg: 'database busy' } }, 'Could not refresh session — check your connection and try again', 503],
    ['a rejected refresh', { status: 400, body: { msg: 'Invalid Refresh Token: Already Used' } }, 'Session expired — sign in again', 401],
  ])('%s', async (_name, refreshAnswer, message, status) => {
    apiAnswer = () => ({ status: 401 });
    authAnswer = () => refreshAnswer;
    const error = await failure(api.getMe());
    expect([error.message, error.status]).toEqual([message, status]);
    expect(apiRequests()).toHaveLength(1);
  });

  it('simultaneous 401s join one forced refresh', async () => {
    let calls = 0;
    apiAnswer = () => (++calls <= 2 ? { status: 401 } : { status: 200, body: { is_punched_in: true } });
    const slow = sessionAnswer();
    server.handle(async (req) => {
      if (!isAuthPath(req.path)) return apiAnswer(req);
      await new Promise((r) => setTimeout(r, 100));
      return { status: 200, body: slow };
    });
    try {
      const answers = await Promise.all([api.getAttendanceToday(), api.getAttendanceToday()]);
      expect(answers).toEqual([{ is_punched_in: true }, { is_punched_in: true }]);
      expect(server.requests.filter((r) => isAuthPath(r.path))).toHaveLength(1);
      expect(apiRequests().slice(2).map((r) => r.headers.authorization)).toEqual([`Bearer ${slow.access_token}`, `Bearer ${slow.access_token}`]);
    } finally {
      server.handle((req) => (isAuthPath(req.path) ? authAnswer(req) : apiAnswer(req)));
    }
  });
});

describe('registrations in the sent log', () => {
  it.each<[string, Answer[], object | null]>([
    ['accepted', [{ status: 201, body: {} }], { outcome: 'accepted', status: 201 }],
    ['refused', [{ status: 403, body: { error: 'No workspace access' } }], { outcome: 'refused', status: 403 }],
    ['accepted after a refreshed token', [{ status: 401 }, { status: 201, body: {} }], { outcome: 'accepted', status: 201 }],
    ['refused twice for its token', [{ status: 401 }, { status: 401 }], { outcome: 'refused', status: 401 }],
  ])('%s: one entry, with the body of the last request sent', async (_name, answers, expected) => {
    const log = new SentLog(memorySentLogPort());
    const recording = clientAt(`${server.url}/api/v1`, log);
    let call = 0;
    apiAnswer = () => answers[Math.min(call++, answers.length - 1)];
    await recording.registerDevice('Desk', 'linux', 'app_names').catch(() => undefined);
    const entries = await log.list();
    expect(entries).toHaveLength(1);
    expect(entries[0]).toMatchObject({ kind: 'registration', ...expected });
    expect(entries[0]).not.toHaveProperty('mode');
    expect(entries[0].body).toBe(apiRequests().at(-1)!.body);
  });

  it('no answer is recorded as such; nothing sent, nothing recorded', async () => {
    const log = new SentLog(memorySentLogPort());
    const dead = clientAt('http://127.0.0.1:9/api/v1', log);
    await dead.registerDevice('Desk', 'linux', 'idle_only').catch(() => undefined);
    expect((await log.list()).map((e) => [e.outcome, e.status])).toEqual([['unanswered', undefined]]);

    await manager.signOut();
    await log.clear();
    await dead.registerDevice('Desk', 'linux', 'idle_only').catch(() => undefined);
    expect(await log.list()).toEqual([]);
  });
});
