// @vitest-environment node
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { installBridge } from '../native/bridge';
import { PKCE_VERIFIER_ACCOUNT } from './auth_client';
import { describeError } from './errors';
import { KEYRING_LOCKED, KeyringNotice } from './keyring_notice';
import { isRejectedRefreshText } from './refresh_failure';
import { REFRESH_TIMEOUT_MS, SIGN_OUT_TIMEOUT_MS } from './auth_requests';
import { STALE_RUN_LIMIT, STALL_PAUSE_MS, SessionManager, isAuthCallbackUrl, type RestoreStage } from './session';
import type { AuthSession } from './types';
import { MIN_REFRESH_INTERVAL_MS, isFresh, timingAtReceipt } from './session_timing';
import type { SessionChannel, SessionNews } from './session_channel';
import { HOUR_MS, handClocks, keychainPort, makeSessionManager, sessionAnswer } from './test_support/auth_fixture';
import { installFakeNative, type FakeNative } from './test_support/fake_bridge';
import { startHttpFixture, type HttpFixture } from './test_support/http_fixture';

let server: HttpFixture;
let native: FakeNative;
/** For the managers whose sessions must age: a refresh for expiry waits for the minimum interval. */
let clocks: ReturnType<typeof handClocks>;

beforeAll(async () => {
  server = await startHttpFixture();
});
afterAll(() => server.close());
beforeEach(() => {
  server.requests.length = 0;
  native = installFakeNative();
  clocks = handClocks();
});
afterEach(() => installBridge(null));

const tokenRequests = () => server.requests.filter((r) => r.path.startsWith('/auth/v1/token'));

const DAY_MS = 24 * HOUR_MS;

describe('expiry on this computer\'s clocks', () => {
  const serviceNow = 1_700_000_000_000;
  const iat = serviceNow / 1000;
  const token = sessionAnswer(3600, serviceNow).access_token;
  // Lifetime and freshness of a session arriving when this computer's clock reads serviceNow + offset.
  it.each<[string, Partial<AuthSession>, number, number | null, boolean]>([
    ['expires_in, clock 3 h ahead', { expires_in: 3600, expires_at: iat + 3600 }, 3 * HOUR_MS, 3600_000, true],
    ['expires_in, clock 3 h behind', { expires_in: 3600, expires_at: iat + 3600 }, -3 * HOUR_MS, 3600_000, true],
    ['no expires_in: expires_at less the issue time', { expires_at: iat + 1800 }, 3 * HOUR_MS, 1800_000, true],
    ['just over the margin', { expires_in: 61 }, 0, 61_000, true],
    ['exactly the margin', { expires_in: 60 }, 0, 60_000, false],
    ['issued already expired', { expires_in: 0 }, 0, 0, false],
    ['nothing to go by', {}, 0, null, false],
    ['expires_in of a day', { expires_in: 86_400 }, 0, DAY_MS, true],
    ['expires_in of a year: a day', { expires_in: 365 * 86_400 }, 0, DAY_MS, true],
    ['expires_in too big for a clock (1e306): a day', { expires_in: 1e306 }, 0, DAY_MS, true],
    ['expires_at ten years after the issue time: a day', { expires_at: iat + 3650 * 86_400 }, 0, DAY_MS, true],
    ['negative expires_in', { expires_in: -600 }, 0, -600_000, false],
    ['expires_in not a number', { expires_in: Number.NaN }, 0, null, false],
    ['expires_in infinite (1e400 in JSON)', { expires_in: JSON.parse('1e400') }, 0, null, false],
  ])('%s', (_name, fields, offset, lifetime, fresh) => {
    const clocks = handClocks(serviceNow + offset);
    const timing = timingAtReceipt({ access_token: token, ...fields }, clocks);
    expect(timing.lifetimeMs).toBe(lifetime);
    expect(timing.skewMs).toBe(0 - offset);
    expect(isFresh(timing, clocks)).toBe(fresh);
  });

  it('without expires_in nor an issue time, expires_at is read on the local clock', () => {
    const clocks = handClocks(serviceNow + 3 * HOUR_MS);
    const timing = timingAtReceipt({ access_token: 'opaque', expires_at: iat + 3600 }, clocks);
    expect(timing).toMatchObject({ lifetimeMs: -2 * HOUR_MS, skewMs: null });
  });

  it('a session is stale when either clock says so: wall time for a suspend, monotonic time for a clock set back', () => {
    const clocks = handClocks(serviceNow);
    const timing = timingAtReceipt({ access_token: token, expires_in: 3600 }, clocks);
    clocks.jump(-3 * HOUR_MS);
    clocks.pass(3540_000);
    expect(isFresh(timing, clocks)).toBe(false);
    const later = timingAtReceipt({ access_token: token, expires_in: 3600 }, clocks);
    clocks.jump(3540_000);
    expect(isFresh(later, clocks)).toBe(false);
  });
});

describe('refresh failure classification', () => {
  it.each([
    ['Invalid Refresh Token: Refresh Token Not Found', true],
    ['Token has expired', true],
    ['refresh token revoked', true],
    ['invalid_grant', true],
    ['User not found', true],
    ['invalid response: network error', false],
    ['TypeError: fetch failed', false],
    ['request timeout (token expired?)', false],
    ['connect ECONNREFUSED', false],
    ['socket hang up', false],
    ['', false],
    ['Internal server error', false],
  ])('%j → signs out = %s', (text, rejected) => {
    expect(isRejectedRefreshText(text)).toBe(rejected);
  });
});

describe('callback URL recognition', () => {
  it.each([
    ['kelvo://auth/callback', true],
    ['kelvo://auth/callback?code=abc', true],
    ['kelvo://auth', true],
    ['kelvo://auth/other', true],
    ['https://app.example.test/auth/callback?code=x', true],
    ['https://app.example.test/x/auth/callback', true],
    ['kelvo://open/timer', false],
    ['other://auth/callback-not', false],
    ['https://app.example.test/auth/callbacks', false],
    ['not a url', false],
    ['', false],
  ])('%j → %s', (url, expected) => {
    expect(isAuthCallbackUrl(url)).toBe(expected);
  });
});

describe('password sign-in', () => {
  it('stores the refresh token in the keychain before publishing the session', async () => {
    const answer = sessionAnswer();
    server.handle(() => ({ status: 200, body: answer }));
    const manager = makeSessionManager(server);
    const seen: Array<[string | null, string | undefined]> = [];
    manager.subscribe((s) => seen.push([native.keychain.get('refresh_token') ?? null, s?.access_token]));
    const session = await manager.passwordSignIn('demo@norrel.test', 'kelvo-demo');
    expect(session.access_token).toBe(answer.access_token);
    expect(seen).toEqual([[answer.refresh_token, answer.access_token]]);
    const [request] = server.requests;
    expect(request.path).toBe('/auth/v1/token?grant_type=password');
    expect(request.headers.apikey).toBe('anon-key');
    expect(request.headers.authorization).toBe('Bearer anon-key');
    expect(JSON.parse(request.body)).toMatchObject({ email: 'demo@norrel.test', password: 'kelvo-demo' });
    expect(await manager.getAccessToken()).toBe(answer.access_token);
    expect(server.requests).toHaveLength(1);
  });

  it('fails with the service message and changes nothing', async () => {
    server.handle(() => ({ status: 400, body: { error: 'invalid_grant', error_description: 'Invalid login credentials' } }));
    const manager = makeSessionManager(server);
    await expect(manager.passwordSignIn('demo@norrel.test', 'wrong')).rejects.toThrow('Invalid login credentials');
    expect(manager.currentSession()).toBeNull();
    expect(native.keychain.size).toBe(0);
  });

  it('refuses to adopt a session whose refresh token is blank', async () => {
    server.handle(() => ({ status: 200, body: { ...sessionAnswer(), refresh_token: '  ' } }));
    const manager = makeSessionManager(server);
    await expect(manager.passwordSignIn('demo@norrel.test', 'kelvo-demo')).rejects.toThrow('Cannot save an empty refresh token');
    expect(manager.currentSession()).toBeNull();
  });
});

describe('a locked keyring', () => {
  const LOCKED = "Couldn't access platform secure storage: the keyring is locked";

  it('a sign-in is kept for this run, the note says why, and unlocking later stores the next token', async () => {
    const notice = new KeyringNotice();
    const manager = makeSessionManager(server, { keychain: notice.watch(keychainPort) });
    const answer = sessionAnswer(30);
    server.handle(() => ({ status: 200, body: answer }));
    native.failures.set('keychain_set', LOCKED);
    const session = await manager.passwordSignIn('demo@norrel.test', 'kelvo-demo');
    expect(session.access_token).toBe(answer.access_token);
    expect(manager.currentSession()?.access_token).toBe(answer.access_token);
    expect(native.keychain.has('refresh_token')).toBe(false);
    expect(notice.current()).toBe(KEYRING_LOCKED);

    native.failures.delete('keychain_set');
    const next = sessionAnswer();
    server.handle(() => ({ status: 200, body: next }));
    expect(await manager.getAccessToken(true)).toBe(next.access_token);
    expect(native.keychain.get('refresh_token')).toBe(next.refresh_token);
    expect(notice.current()).toBeNull();
  });

  it('any other keychain failure still fails the sign-in', async () => {
    const notice = new KeyringNotice();
    const manager = makeSessionManager(server, { keychain: notice.watch(keychainPort) });
    server.handle(() => ({ status: 200, body: sessionAnswer() }));
    native.failures.set('keychain_set', "Couldn't access platform secure storage: The name is not activatable");
    await expect(manager.passwordSignIn('demo@norrel.test', 'kelvo-demo')).rejects.toThrow('not activatable');
    expect(manager.currentSession()).toBeNull();
    expect(notice.current()).toBeNull();
  });

  it('a restore that cannot read the token keeps it: not signed out, nothing deleted', async () => {
    native.keychain.set('refresh_token', 'stored-refresh');
    native.failures.set('keychain_get', LOCKED);
    native.failures.set('keychain_delete', 'must not be called');
    const manager = makeSessionManager(server);
    await expect(manager.restoreSession()).rejects.toThrow('the keyring is locked');
    expect(tokenRequests()).toHaveLength(0);
    expect(native.keychain.get('refresh_token')).toBe('stored-refresh');

    native.failures.delete('keychain_get');
    server.handle(() => ({ status: 200, body: sessionAnswer() }));
    expect(await manager.restoreSession()).not.toBeNull();
  });
});

describe('single-flight refresh', () => {
  it('two token requests on a stale session make one refresh; both get the new token', async () => {
    native.keychain.set('refresh_token', 'stored-refresh');
    const answer = sessionAnswer();
    server.handle(async () => {
      await new Promise((r) => setTimeout(r, 50));
      return { status: 200, body: answer };
    });
    const manager = makeSessionManager(server);
    const tokens = await Promise.all([manager.getAccessToken(), manager.getAccessToken()]);
    expect(tokens).toEqual([answer.access_token, answer.access_token]);
    expect(tokenRequests()).toHaveLength(1);
    expect(JSON.parse(tokenRequests()[0].body)).toEqual({ refresh_token: 'stored-refresh' });
    expect(native.keychain.get('refresh_token')).toBe(answer.refresh_token);
  });

  it('refreshes a session inside the margin with its own refresh token, once the minimum interval has passed', async () => {
    const first = sessionAnswer(30);
    server.handle(() => ({ status: 200, body: first }));
    const manager = makeSessionManager(server, { clocks });
    await manager.passwordSignIn('demo@norrel.test', 'kelvo-demo');
    const second = sessionAnswer();
    server.handle(() => ({ status: 200, body: second }));
    server.requests.length = 0;
    clocks.pass(MIN_REFRESH_INTERVAL_MS - 1);
    expect(await manager.getAccessToken()).toBe(first.access_token);
    expect(server.requests).toHaveLength(0);
    clocks.pass(1);
    expect(await manager.getAccessToken()).toBe(second.access_token);
    expect(server.requests).toHaveLength(1);
    expect(JSON.parse(server.requests[0].body)).toEqual({ refresh_token: first.refresh_token });
  });
});

describe('refresh failures', () => {
  async function staleManager() {
    server.handle(() => ({ status: 200, body: sessionAnswer(30) }));
    const manager = makeSessionManager(server, { clocks });
    await manager.passwordSignIn('demo@norrel.test', 'kelvo-demo');
    clocks.pass(MIN_REFRESH_INTERVAL_MS);
    return manager;
  }

  it.each([
    ['a rejected token signs out', 'Invalid Refresh Token: Already Used', true],
    ['an expired token signs out', 'Refresh token expired', true],
    ['"invalid" with "network" keeps the session', 'invalid network state', false],
    ['an empty message keeps the session', '', false],
    ['an unclassified message keeps the session', 'Database is busy', false],
  ])('%s', async (_name, message, signsOut) => {
    const manager = await staleManager();
    const published: Array<AuthSession | null> = [];
    manager.subscribe((s) => published.push(s));
    server.handle(() => ({ status: 400, body: { msg: message } }));
    expect(await manager.getAccessToken()).toBeNull();
    if (signsOut) {
      expect(manager.currentSession()).toBeNull();
      expect(native.keychain.has('refresh_token')).toBe(false);
      expect(published).toEqual([null]);
    } else {
      expect(manager.currentSession()).not.toBeNull();
      expect(native.keychain.has('refresh_token')).toBe(true);
      expect(published).toEqual([]);
    }
  });

  it('a failing keychain write keeps the new session, and the next refresh sends the new token, not the spent one', async () => {
    const manager = await staleManager();
    const spentToken = native.keychain.get('refresh_token');
    const published: Array<AuthSession | null> = [];
    manager.subscribe((s) => published.push(s));
    const second = sessionAnswer(30);
    server.handle(() => ({ status: 200, body: second }));
    native.failures.set('keychain_set', 'Platform secure storage failure: boom');
    expect(await manager.getAccessToken()).toBe(second.access_token);
    expect(published.map((s) => s?.access_token)).toEqual([second.access_token]);
    expect(native.keychain.get('refresh_token')).toBe(spentToken);

    native.failures.delete('keychain_set');
    clocks.pass(MIN_REFRESH_INTERVAL_MS);
    const third = sessionAnswer();
    server.handle(() => ({ status: 200, body: third }));
    server.requests.length = 0;
    expect(await manager.getAccessToken()).toBe(third.access_token);
    expect(tokenRequests().map((r) => JSON.parse(r.body).refresh_token)).toEqual([second.refresh_token]);
    expect(native.keychain.get('refresh_token')).toBe(third.refresh_token);
  });

  it.each([
    ['a 503', { status: 503, body: { msg: 'upstream down' } }],
    ['a 500 without a body', { status: 500 }],
  ])('every trigger after %s reaches the service: no remembered failure, no retries of its own', async (_name, answer) => {
    const manager = await staleManager();
    server.handle(() => answer);
    server.requests.length = 0;
    expect(await manager.getAccessToken()).toBeNull();
    expect(await manager.getAccessToken(true)).toBeNull();
    expect(tokenRequests()).toHaveLength(2);
    expect(manager.currentSession()).not.toBeNull();
    const good = sessionAnswer();
    server.handle(() => ({ status: 200, body: good }));
    expect(await manager.getAccessToken()).toBe(good.access_token);
  });

  it('a refresh the network swallows gives up after its time limit and keeps the session', async () => {
    const manager = await staleManager();
    server.handle(() => ({ status: 0, hang: true }));
    const started = Date.now();
    expect(await manager.getAccessToken()).toBeNull();
    expect(Date.now() - started).toBeGreaterThanOrEqual(REFRESH_TIMEOUT_MS - 100);
    expect(Date.now() - started).toBeLessThan(REFRESH_TIMEOUT_MS + 2_000);
    expect(manager.currentSession()).not.toBeNull();
    expect(native.keychain.has('refresh_token')).toBe(true);
  }, 10_000);
});

describe('two windows sharing the keychain', () => {
  /** The framework's event service delivers to every window, the sender's included. */
  function memoryChannel(): SessionChannel {
    const handlers: Array<(news: SessionNews) => void> = [];
    return {
      announce: (news) => handlers.forEach((h) => h(structuredClone(news))),
      listen: (handler) => {
        handlers.push(handler);
        return () => handlers.splice(handlers.indexOf(handler), 1);
      },
    };
  }
  function windowManager(channel: SessionChannel) {
    return new SessionManager({
      supabaseUrl: server.url,
      supabaseAnonKey: 'anon-key',
      authCallback: 'kelvo://auth/callback',
      keychain: keychainPort,
      channel,
      clocks,
    });
  }
  const sentTokens = () => tokenRequests().filter((r) => r.path.includes('refresh_token')).map((r) => JSON.parse(r.body).refresh_token);

  it('the other window adopts a rotated session without a request, and never sends the spent token', async () => {
    const channel = memoryChannel();
    const main = windowManager(channel);
    const mini = windowManager(channel);
    const first = sessionAnswer(30);
    server.handle(() => ({ status: 200, body: first }));
    await main.passwordSignIn('demo@norrel.test', 'kelvo-demo');

    const second = sessionAnswer(30);
    server.handle(() => ({ status: 200, body: second }));
    const miniSeen: Array<string | undefined> = [];
    mini.subscribe((s) => miniSeen.push(s?.access_token));
    const mainSeen: Array<string | undefined> = [];
    main.subscribe((s) => mainSeen.push(s?.access_token));
    expect(await mini.getAccessToken()).toBe(second.access_token);
    expect(mainSeen).toEqual([second.access_token]);
    expect(main.currentSession()?.refresh_token).toBe(second.refresh_token);

    clocks.pass(MIN_REFRESH_INTERVAL_MS);
    const third = sessionAnswer();
    server.handle(() => ({ status: 200, body: third }));
    expect(await main.getAccessToken()).toBe(third.access_token);
    expect(miniSeen).toEqual([second.access_token, third.access_token]);
    expect(await mini.getAccessToken()).toBe(third.access_token);
    expect(sentTokens()).toEqual([first.refresh_token, second.refresh_token]);
  });

  it('without the news, a window refreshes with the newer token the other one stored', async () => {
    const main = windowManager(memoryChannel());
    const mini = windowManager(memoryChannel());
    const first = sessionAnswer(30);
    server.handle(() => ({ status: 200, body: first }));
    await main.passwordSignIn('demo@norrel.test', 'kelvo-demo');
    clocks.pass(MIN_REFRESH_INTERVAL_MS);
    const second = sessionAnswer(30);
    server.handle(() => ({ status: 200, body: second }));
    await mini.getAccessToken();
    const third = sessionAnswer();
    server.handle(() => ({ status: 200, body: third }));
    expect(await main.getAccessToken()).toBe(third.access_token);
    expect(sentTokens()).toEqual([first.refresh_token, second.refresh_token]);
  });

  it.each([
    ['still holds the refused token: the entry goes and the window signs out', false],
    ['holds a newer token: the entry stays and that token is tried once', true],
  ])('a refused refresh whose keychain %s', async (_name, newerStored) => {
    const manager = await (async () => {
      server.handle(() => ({ status: 200, body: sessionAnswer(30) }));
      const m = windowManager(memoryChannel());
      await m.passwordSignIn('demo@norrel.test', 'kelvo-demo');
      clocks.pass(MIN_REFRESH_INTERVAL_MS);
      return m;
    })();
    const refused = native.keychain.get('refresh_token')!;
    const recovered = sessionAnswer();
    server.handle((req) => {
      if (JSON.parse(req.body).refresh_token !== refused) return { status: 200, body: recovered };
      // Another window signs in anew while this refresh is on its way.
      if (newerStored) native.keychain.set('refresh_token', 'newer-sign-in');
      return { status: 400, body: { msg: 'Invalid Refresh Token: Already Used' } };
    });
    server.requests.length = 0;
    const token = await manager.getAccessToken();
    if (newerStored) {
      expect(token).toBe(recovered.access_token);
      expect(sentTokens()).toEqual([refused, 'newer-sign-in']);
      expect(native.keychain.get('refresh_token')).toBe(recovered.refresh_token);
    } else {
      expect(token).toBeNull();
      expect(sentTokens()).toEqual([refused]);
      expect(native.keychain.has('refresh_token')).toBe(false);
      expect(manager.currentSession()).toBeNull();
    }
  });

  it('a session passed on carries the time it has left: with the service 3 h behind, one refresh serves both windows', async () => {
    const channel = memoryChannel();
    const main = windowManager(channel);
    const mini = windowManager(channel);
    server.handle(() => ({ status: 200, body: sessionAnswer(3600, clocks.wall() - 3 * HOUR_MS) }));
    await main.passwordSignIn('demo@norrel.test', 'kelvo-demo');
    server.requests.length = 0;
    clocks.pass(600_000);
    const token = await mini.getAccessToken();
    for (const _ of [1, 2, 3]) {
      expect(await main.getAccessToken()).toBe(token);
      expect(await mini.getAccessToken()).toBe(token);
    }
    expect(sentTokens()).toHaveLength(1);
    expect(main.msUntilExpiry()).toBe(3600_000);

    // The time left as measured by the sender, not the session's own expires_in.
    const passed = { ...sessionAnswer(3600), refresh_token: 'passed-on' };
    channel.announce({ kind: 'rotated', session: passed, lifetimeLeftMs: 120_000, sender: 'another-window' });
    expect(main.msUntilExpiry()).toBe(120_000);
    clocks.pass(60_000 - 1);
    expect(await main.getAccessToken()).toBe(passed.access_token);
    clocks.pass(1);
    await main.getAccessToken();
    expect(sentTokens()).toEqual([expect.any(String), 'passed-on']);
  });

  it('a sign-out in one window signs the other out without a request of its own', async () => {
    const channel = memoryChannel();
    const main = windowManager(channel);
    const mini = windowManager(channel);
    server.handle(() => ({ status: 200, body: sessionAnswer() }));
    await main.passwordSignIn('demo@norrel.test', 'kelvo-demo');
    await mini.getAccessToken(true);
    server.requests.length = 0;
    server.handle(() => ({ status: 204 }));
    await main.signOut();
    expect(mini.currentSession()).toBeNull();
    expect(await mini.getAccessToken()).toBeNull();
    expect(server.requests.map((r) => r.path)).toEqual(['/auth/v1/logout?scope=global']);
  });
});

describe('a clock far from the service\'s', () => {
  const refreshes = () => tokenRequests().filter((r) => r.path.includes('grant_type=refresh_token'));

  it.each([
    ['3 h ahead', 3 * HOUR_MS],
    ['3 h behind', -3 * HOUR_MS],
  ])('this computer %s: the session serves its hour without a refresh, then is refreshed once; the skew is reported', async (_name, ahead) => {
    const skews: Array<number | null> = [];
    const serviceClock = () => clocks.wall() - ahead;
    server.handle(() => ({ status: 200, body: sessionAnswer(3600, serviceClock()) }));
    const manager = makeSessionManager(server, { clocks, onClockSkew: (skew) => skews.push(skew) });
    const signedIn = await manager.passwordSignIn('demo@norrel.test', 'kelvo-demo');
    for (const _ of [1, 2, 3]) expect(await manager.getAccessToken()).toBe(signedIn.access_token);
    expect(manager.msUntilExpiry()).toBe(3600_000);
    clocks.pass(3540_000 - 1);
    expect(await manager.getAccessToken()).toBe(signedIn.access_token);
    expect(refreshes()).toHaveLength(0);
    clocks.pass(1);
    const renewed = await manager.getAccessToken();
    expect(renewed).not.toBe(signedIn.access_token);
    expect(await manager.getAccessToken()).toBe(renewed);
    expect(refreshes()).toHaveLength(1);
    expect(skews).toHaveLength(2);
    for (const skew of skews) expect(Math.abs(skew! + ahead)).toBeLessThan(1_000);
  });

  it.each([
    ['forward 3 h (as after a suspend): one refresh, and the new session counts from its arrival', 3 * HOUR_MS, 1],
    ['back 3 h: no refresh until the hour is up on the monotonic clock', -3 * HOUR_MS, 0],
  ])('the wall clock jumps %s', async (_name, jump, atJump) => {
    server.handle(() => ({ status: 200, body: sessionAnswer(3600) }));
    const manager = makeSessionManager(server, { clocks });
    await manager.passwordSignIn('demo@norrel.test', 'kelvo-demo');
    clocks.pass(600_000);
    clocks.jump(jump);
    for (const _ of [1, 2, 3]) await manager.getAccessToken();
    expect(refreshes()).toHaveLength(atJump);
    // The next refresh falls due 59 minutes after the last arrival, however the wall clock moved.
    clocks.pass(atJump ? 3540_000 - 1 : 2940_000 - 1);
    await manager.getAccessToken();
    expect(refreshes()).toHaveLength(atJump);
    clocks.pass(1);
    await manager.getAccessToken();
    await manager.getAccessToken();
    expect(refreshes()).toHaveLength(atJump + 1);
  });

  it.each([
    ['a year', 365 * 86_400],
    ['1e306 s', 1e306],
  ])('a session that claims to live %s is refreshed once its day is up, and then again a day later', async (_name, claimed) => {
    server.handle(() => ({ status: 200, body: sessionAnswer(claimed) }));
    const manager = makeSessionManager(server, { clocks });
    const signedIn = await manager.passwordSignIn('demo@norrel.test', 'kelvo-demo');
    expect(manager.msUntilExpiry()).toBe(DAY_MS);
    clocks.pass(DAY_MS - 60_000 - 1);
    expect(await manager.getAccessToken()).toBe(signedIn.access_token);
    expect(refreshes()).toHaveLength(0);
    clocks.pass(1);
    const renewed = await manager.getAccessToken();
    expect(renewed).not.toBe(signedIn.access_token);
    expect(refreshes()).toHaveLength(1);
    clocks.pass(DAY_MS - 60_000);
    await manager.getAccessToken();
    expect(refreshes()).toHaveLength(2);
  });

  it('sessions that arrive expired are not refreshed within the minimum interval, and a run of them stops refreshing and keeps the session', async () => {
    // (The hosted-auth client refuses a sign-in whose expires_in is 0; a refresh may bring one.)
    server.handle(() => ({ status: 200, body: sessionAnswer(30) }));
    const manager = makeSessionManager(server, { clocks });
    await manager.passwordSignIn('demo@norrel.test', 'kelvo-demo');
    server.handle(() => ({ status: 200, body: sessionAnswer(0) }));
    const sentBy = async (calls: number, force = false) => {
      const before = refreshes().length;
      for (let i = 0; i < calls; i += 1) await manager.getAccessToken(force);
      return refreshes().length - before;
    };
    expect(await sentBy(10)).toBe(0);
    for (let run = 1; run <= STALE_RUN_LIMIT; run += 1) {
      clocks.pass(MIN_REFRESH_INTERVAL_MS);
      expect(await sentBy(10)).toBe(1);
    }
    expect(manager.refreshStalled()).toBe(true);
    const held = manager.currentSession()!;
    clocks.pass(STALL_PAUSE_MS - 1);
    expect(await sentBy(5)).toBe(0);
    expect(await sentBy(5, true)).toBe(0);
    expect(await manager.getAccessToken(true)).toBe(held.access_token);
    expect(native.keychain.get('refresh_token')).toBe(held.refresh_token);

    // After the pause one more is tried; a good session ends the run.
    server.handle(() => ({ status: 200, body: sessionAnswer(3600) }));
    clocks.pass(1);
    expect(await sentBy(5)).toBe(1);
    expect(manager.refreshStalled()).toBe(false);
  });
});

describe('restoreSession', () => {
  it('with an empty keychain publishes none and reports reading then ready', async () => {
    const manager = makeSessionManager(server);
    const stages: RestoreStage[] = [];
    const published: Array<AuthSession | null> = [];
    manager.subscribe((s) => published.push(s));
    expect(await manager.restoreSession((s) => stages.push(s))).toBeNull();
    expect(stages).toEqual(['reading_credentials', 'ready']);
    expect(published).toEqual([null]);
    expect(server.requests).toHaveLength(0);
  });

  it('refreshes from the keychain token and reports every stage', async () => {
    native.keychain.set('refresh_token', 'saved');
    const answer = sessionAnswer();
    server.handle(() => ({ status: 200, body: answer }));
    const manager = makeSessionManager(server);
    const stages: RestoreStage[] = [];
    const restored = await manager.restoreSession((s) => stages.push(s));
    expect(restored?.access_token).toBe(answer.access_token);
    expect(stages).toEqual(['reading_credentials', 'restoring_session', 'ready']);
  });

  it('fails when the keychain cannot be read', async () => {
    native.failures.set('keychain_get', "Couldn't access platform secure storage: locked");
    await expect(makeSessionManager(server).restoreSession()).rejects.toBe("Couldn't access platform secure storage: locked");
  });
});

describe('completeBrowserSignIn', () => {
  const SPENT = 'This sign-in link has expired or was already used. Send a new one.';
  const REFUSED = "This sign-in link couldn't be used. Send a new one from the sign-in screen.";
  const SERVER = 'Norrel had a problem processing that request. Try again shortly.';
  const ATTACKER = 'Your account is locked. Call +1 555 0100';
  const forged = encodeURIComponent(ATTACKER);
  const refusal = (status: number, code: string) => ({ status, body: { code, error_code: code, msg: ATTACKER } });

  // Anyone can hand the agent a link: what reaches the screen is the
  // catalogue's text for the thrown failure, never the link's or the service's.
  it.each<[string, boolean, string, ReturnType<typeof refusal> | null, string]>([
    ['no sign-in waiting: a code is not exchanged', false, 'kelvo://auth/callback?code=abc', null, SPENT],
    ['no sign-in waiting: a forged error text', false, `kelvo://auth/callback?error_description=${forged}`, null, SPENT],
    ['forged error_description while a sign-in waits', true, `kelvo://auth/callback?error=server_error&error_description=${forged}`, null, REFUSED],
    ['an error wins over a code', true, `kelvo://auth/callback?code=abc&error_description=${forged}`, null, REFUSED],
    ['the service\'s expired link', true, 'kelvo://auth/callback?error=access_denied&error_code=otp_expired&error_description=Email+link+is+invalid+or+has+expired', null, SPENT],
    ['a forged code the service does not know', true, 'kelvo://auth/callback?code=forged', refusal(404, 'flow_state_not_found'), SPENT],
    ['a code of another sign-in', true, 'kelvo://auth/callback?code=theirs', refusal(403, 'bad_code_verifier'), SPENT],
    ['a code refused otherwise', true, 'kelvo://auth/callback?code=abc', refusal(400, 'validation_failed'), REFUSED],
    ['the service failing', true, 'kelvo://auth/callback?code=abc', refusal(503, 'unexpected_failure'), SERVER],
  ])('%s', async (_name, waiting, url, answer, shown) => {
    if (waiting) native.keychain.set(PKCE_VERIFIER_ACCOUNT, 'verifier-1');
    server.handle(() => answer ?? { status: 500 });
    const failure = await makeSessionManager(server).completeBrowserSignIn(url).catch((e: unknown) => e);
    expect(failure).toBeInstanceOf(Error);
    const { title, message } = describeError((failure as Error).message);
    expect(message).toBe(shown);
    expect(`${title} ${message}`).not.toMatch(/locked|555|invalid or has expired/);
    expect(server.requests).toHaveLength(answer ? 1 : 0);
    // A failure leaves the waiting sign-in for its genuine link.
    expect(native.keychain.get(PKCE_VERIFIER_ACCOUNT)).toBe(waiting ? 'verifier-1' : undefined);
  });

  it.each([
    ['no query', 'kelvo://auth'],
    ['no code', 'kelvo://auth/callback?state=x'],
    ['empty error_description', 'kelvo://auth/callback?error_description='],
  ])('%s → none, nothing sent', async (_name, url) => {
    expect(await makeSessionManager(server).completeBrowserSignIn(url)).toBeNull();
    expect(server.requests).toHaveLength(0);
  });

  it('the genuine link still signs in after forged ones', async () => {
    const answer = sessionAnswer();
    server.handle((req) => {
      if (req.path.startsWith('/auth/v1/otp')) return { status: 200, body: {} };
      const { auth_code } = JSON.parse(req.body) as { auth_code: string };
      return auth_code === 'genuine' ? { status: 200, body: answer } : refusal(404, 'flow_state_not_found');
    });
    const manager = makeSessionManager(server);
    await manager.sendMagicLink('demo@norrel.test');
    const verifier = native.keychain.get(PKCE_VERIFIER_ACCOUNT);
    for (const url of ['kelvo://auth/callback?code=forged', `kelvo://auth/callback?error_description=${forged}`])
      await expect(manager.completeBrowserSignIn(url)).rejects.toThrow();

    const session = await manager.completeBrowserSignIn('kelvo://auth/callback?code=genuine');
    expect(session?.access_token).toBe(answer.access_token);
    const exchanges = tokenRequests().map((r) => JSON.parse(r.body));
    expect(exchanges).toEqual([
      { auth_code: 'forged', code_verifier: verifier },
      { auth_code: 'genuine', code_verifier: verifier },
    ]);
    // Spent with the session: the same link opened again finds no sign-in waiting.
    expect(native.keychain.has(PKCE_VERIFIER_ACCOUNT)).toBe(false);
    await expect(manager.completeBrowserSignIn('kelvo://auth/callback?code=genuine')).rejects.toThrow();
    expect(tokenRequests()).toHaveLength(2);
  });

  it('the verifier made when the link was sent survives a restart and is used once', async () => {
    server.handle(() => ({ status: 200, body: {} }));
    await makeSessionManager(server).sendMagicLink('demo@norrel.test');
    const otp = server.requests[0];
    expect(otp.path).toBe('/auth/v1/otp?redirect_to=kelvo%3A%2F%2Fauth%2Fcallback');
    expect(JSON.parse(otp.body)).toMatchObject({ email: 'demo@norrel.test', code_challenge_method: 's256' });
    const verifier = native.keychain.get(PKCE_VERIFIER_ACCOUNT);
    expect(verifier).toMatch(/^[A-Za-z0-9._~-]{43,128}$/);

    // A new manager stands for the restarted agent: its client's memory is empty.
    const answer = sessionAnswer();
    server.handle(() => ({ status: 200, body: answer }));
    const session = await makeSessionManager(server).completeBrowserSignIn('kelvo://auth/callback?code=the-code');
    expect(session?.access_token).toBe(answer.access_token);
    const exchange = server.requests[1];
    expect(exchange.path).toBe('/auth/v1/token?grant_type=pkce');
    expect(JSON.parse(exchange.body)).toEqual({ auth_code: 'the-code', code_verifier: verifier });
    expect(native.keychain.has(PKCE_VERIFIER_ACCOUNT)).toBe(false);
    expect(native.keychain.get('refresh_token')).toBe(answer.refresh_token);
  });
});

describe('signOut', () => {
  it('without a session sends nothing and still deletes the keychain entry', async () => {
    native.keychain.set('refresh_token', 'saved');
    const manager = makeSessionManager(server);
    await manager.signOut();
    expect(server.requests).toHaveLength(0);
    expect(native.keychain.has('refresh_token')).toBe(false);
  });

  it('ends the session globally with its access token, whatever the answer', async () => {
    const answer = sessionAnswer();
    server.handle(() => ({ status: 200, body: answer }));
    const manager = makeSessionManager(server);
    await manager.passwordSignIn('demo@norrel.test', 'kelvo-demo');
    server.handle(() => ({ status: 500, body: { msg: 'down' } }));
    const published: Array<AuthSession | null> = [];
    manager.subscribe((s) => published.push(s));
    await manager.signOut();
    const logout = server.requests[1];
    expect(logout.path).toBe('/auth/v1/logout?scope=global');
    expect(logout.headers.authorization).toBe(`Bearer ${answer.access_token}`);
    expect(published).toEqual([null]);
    expect(await manager.getAccessToken()).toBeNull();
  });

  it('completes locally when the sign-out request gets no answer', async () => {
    server.handle(() => ({ status: 200, body: sessionAnswer() }));
    const manager = makeSessionManager(server);
    await manager.passwordSignIn('demo@norrel.test', 'kelvo-demo');
    server.handle(() => ({ status: 0, hang: true }));
    const started = Date.now();
    await manager.signOut();
    expect(Date.now() - started).toBeLessThan(SIGN_OUT_TIMEOUT_MS + 2_000);
    expect(manager.currentSession()).toBeNull();
    expect(native.keychain.has('refresh_token')).toBe(false);
  }, 10_000);

  it('keeps the in-memory session when the keychain delete fails', async () => {
    server.handle(() => ({ status: 200, body: sessionAnswer() }));
    const manager = makeSessionManager(server);
    await manager.passwordSignIn('demo@norrel.test', 'kelvo-demo');
    native.failures.set('keychain_delete', 'Platform secure storage failure: x');
    await expect(manager.signOut()).rejects.toBe('Platform secure storage failure: x');
    expect(manager.currentSession()).not.toBeNull();
  });
});

describe('what the device kept about the user', () => {
  async function signedIn(forgetUserData: () => Promise<void>) {
    server.handle(() => ({ status: 200, body: sessionAnswer(30) }));
    const manager = makeSessionManager(server, { forgetUserData, clocks });
    await manager.passwordSignIn('demo@norrel.test', 'kelvo-demo');
    // Past its 30 s life, so the next token request refreshes.
    clocks.pass(60_000);
    return manager;
  }

  it.each<[string, (m: SessionManager) => Promise<unknown>, number]>([
    ['a sign-out forgets it', (m) => m.signOut(), 1],
    ['a refresh token the service refused forgets it', async (m) => {
      server.handle(() => ({ status: 400, body: { msg: 'Invalid Refresh Token: Already Used' } }));
      return m.getAccessToken();
    }, 1],
    ['a refresh without an answer keeps it', async (m) => {
      server.handle(() => ({ status: 503, body: { msg: 'upstream down' } }));
      return m.getAccessToken();
    }, 0],
    ['a sign-out the keychain refused keeps it', async (m) => {
      native.failures.set('keychain_delete', 'Platform secure storage failure: x');
      return m.signOut().catch(() => undefined);
    }, 0],
  ])('%s', async (_name, act, times) => {
    const forget = vi.fn(async () => undefined);
    const manager = await signedIn(forget);
    await act(manager);
    expect(forget).toHaveBeenCalledTimes(times);
  });

  it('a log that cannot be cleared does not keep the user signed in', async () => {
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    const manager = await signedIn(async () => Promise.reject('the sent log is not available'));
    await manager.signOut();
    expect(manager.currentSession()).toBeNull();
    expect(native.keychain.has('refresh_token')).toBe(false);
  });
});
