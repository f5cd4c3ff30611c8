// @vitest-environment node
import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { startHttpFixture, type Answer, type HttpFixture } from './test_support/http_fixture';
import { Transport, type Delivery, type On401, type TransportRequest } from './transport';

const identity = { currentWorkspaceSlug: () => 'acme', deviceId: () => 'device-7' };

let server: HttpFixture;
let answers: Answer[];
beforeAll(async () => {
  server = await startHttpFixture(() => answers.shift() ?? { status: 200, body: {} });
});
afterAll(() => server.close());
beforeEach(() => {
  server.requests.length = 0;
  answers = [];
});

/**
 * A session whose token is `token` until a forced refresh, which brings
 * `refreshed` (null: the refresh failed); `ended` when that failure ended the
 * session. Records each ask for a token, true for a forced one.
 */
function session(token: string | null, refreshed: string | null = 'access-2', ended = false) {
  const asks: boolean[] = [];
  let current = token;
  return {
    asks,
    getAccessToken: async (force = false) => {
      asks.push(force);
      if (force) current = refreshed;
      return current;
    },
    currentSession: () => (current || !ended ? { user: 'u' } : null),
  };
}

async function send(request: Partial<TransportRequest> & { on401: On401 }, s = session('access-1'), base = `${server.url}/api/v1`) {
  const told = { sent: 0, statuses: [] as number[] };
  const transport = new Transport({ apiBaseUrl: base, session: s, identity });
  const delivery = await transport.send('/x', {
    method: 'POST',
    ...request,
    onSend: () => void (told.sent += 1),
    onStatus: (status) => void told.statuses.push(status),
  });
  return { delivery, told, asks: s.asks };
}

const kindAndStatus = (d: Delivery) => (d.kind === 'answered' ? `answered ${d.response.status}` : d.kind);

describe('headers', () => {
  it.each<[string, Partial<TransportRequest>, Record<string, string | undefined>]>([
    ['a request without a body has no Content-Type and no key', { method: 'GET' }, { 'content-type': undefined, 'idempotency-key': undefined }],
    ['a body is JSON', { body: '{}' }, { 'content-type': 'application/json' }],
    ['a type the caller set is kept', { body: 'a=b', headers: { 'content-type': 'text/plain' } }, { 'content-type': 'text/plain' }],
    ['the key is sent as Idempotency-Key', { body: '{}', idempotencyKey: 'timer_stop-1' }, { 'idempotency-key': 'timer_stop-1' }],
    [
      'identity headers and the key override the caller',
      { headers: { 'x-device-id': 'spoof', authorization: 'Bearer other', 'idempotency-key': 'old' }, idempotencyKey: 'k-2' },
      { 'x-device-id': 'device-7', authorization: 'Bearer access-1', 'idempotency-key': 'k-2' },
    ],
  ])('%s', async (_case, request, expected) => {
    await send({ on401: 'no-retry', ...request });
    const [req] = server.requests;
    expect(req.headers).toMatchObject({ authorization: 'Bearer access-1', 'x-workspace-slug': 'acme', 'x-device-id': 'device-7' });
    for (const [name, value] of Object.entries(expected)) expect(req.headers[name]).toBe(value);
    expect([req.method, req.path]).toEqual([request.method ?? 'POST', '/api/v1/x']);
  });
});

describe('what a request comes to', () => {
  it.each<[string, On401, Answer[], ReturnType<typeof session>, string, number[], boolean[]]>([
    ['a 401 without retry is the answer', 'no-retry', [{ status: 401 }], session('access-1'), 'answered 401', [401], [false]],
    ['a 401 is retried once with the refreshed token', 'refresh-and-retry', [{ status: 401 }, { status: 200 }], session('access-1'), 'answered 200', [401, 200], [false, true, false]],
    ['a second 401 is the answer', 'refresh-and-retry', [{ status: 401 }, { status: 401 }], session('access-1'), 'answered 401', [401, 401], [false, true, false]],
    ['another error status forces no refresh', 'refresh-and-retry', [{ status: 500 }], session('access-1'), 'answered 500', [500], [false]],
    ['a refresh that fails sends nothing more', 'refresh-and-retry', [{ status: 401 }], session('access-1', null), 'refresh-failed', [401], [false, true]],
    ['no token sends nothing', 'refresh-and-retry', [], session(null), 'signed-out', [], [false]],
    ['no token without retry sends nothing', 'no-retry', [], session(null), 'signed-out', [], [false]],
  ])('%s', async (_case, on401, scripted, s, outcome, statuses, asks) => {
    answers = scripted;
    const { delivery, told } = await send({ on401 }, s);
    expect(kindAndStatus(delivery)).toBe(outcome);
    expect(told).toEqual({ sent: statuses.length, statuses });
    expect(s.asks).toEqual(asks);
    expect(server.requests.map((r) => r.headers.authorization)).toEqual(statuses.map((_, i) => `Bearer access-${i + 1}`));
  });

  it.each([
    ['kept', false, true],
    ['ended', true, false],
  ])('a failed refresh says whether the session was %s', async (_case, ended, sessionKept) => {
    answers = [{ status: 401 }];
    const { delivery } = await send({ on401: 'refresh-and-retry' }, session('access-1', null, ended));
    expect(delivery).toEqual({ kind: 'refresh-failed', sessionKept });
  });

  it('a request no answer reached hands back what the fetch threw, with status 0', async () => {
    const { delivery, told } = await send({ on401: 'refresh-and-retry' }, session('access-1'), 'http://127.0.0.1:9/api/v1');
    expect(delivery.kind).toBe('unanswered');
    expect(delivery.kind === 'unanswered' && delivery.failure).toBeInstanceOf(TypeError);
    expect(told).toEqual({ sent: 1, statuses: [0] });
  });

  it('the body and the key go out unchanged on the retry', async () => {
    answers = [{ status: 401 }, { status: 201 }];
    await send({ on401: 'refresh-and-retry', body: '{"a":1}', idempotencyKey: 'k-1' });
    expect(server.requests.map((r) => [r.body, r.headers['idempotency-key']])).toEqual([
      ['{"a":1}', 'k-1'],
      ['{"a":1}', 'k-1'],
    ]);
  });
});
