// @vitest-environment node
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { installBridge } from '../native/bridge';
import { REFRESH_TIMEOUT_MS } from './auth_requests';
import { SessionWatcher, type SessionWatcherState } from './session_watcher';
import { STALE_RUN_LIMIT } from './session';
import { MIN_REFRESH_INTERVAL_MS } from './session_timing';
import { HOUR_MS, handClocks, makeSessionManager, sessionAnswer } from './test_support/auth_fixture';
import { installFakeNative, type FakeNative } from './test_support/fake_bridge';
import { startHttpFixture, type HttpFixture } from './test_support/http_fixture';

let server: HttpFixture;
let native: FakeNative;
let watcher: SessionWatcher | null = null;

beforeAll(async () => {
  server = await startHttpFixture();
});
afterAll(() => server.close());
beforeEach(() => {
  server.requests.length = 0;
  native = installFakeNative();
});
afterEach(() => {
  watcher?.stop();
  watcher = null;
  installBridge(null);
});

const statuses = (state: SessionWatcherState) => state.bootSteps.map((s) => s.status).join(',');

describe('SessionWatcher', () => {
  it('starts with the first step loading and the labels of the checklist', () => {
    watcher = new SessionWatcher(makeSessionManager(server));
    const state = watcher.getState();
    expect(state.loading).toBe(true);
    expect(state.bootSteps).toEqual([
      { label: 'Reading saved credentials', status: 'loading' },
      { label: 'Restoring secure session', status: 'pending' },
      { label: 'Preparing sign-in', status: 'pending' },
    ]);
  });

  it('restores from the keychain, reports progress, and asks for a token at once when expiry is near, without a second refresh', async () => {
    native.keychain.set('refresh_token', 'saved');
    const answer = sessionAnswer(200);
    server.handle(() => ({ status: 200, body: answer }));
    const manager = makeSessionManager(server);
    const tokenCalls = vi.spyOn(manager, 'getAccessToken');
    watcher = new SessionWatcher(manager);
    const seen: string[] = [];
    watcher.subscribe((s) => seen.push(`${statuses(s)}|${s.loading}`));
    await watcher.start();
    const state = watcher.getState();
    expect(state.session?.access_token).toBe(answer.access_token);
    expect(state.loading).toBe(false);
    expect(seen).toContain('done,loading,pending|true');
    expect(seen.at(-1)).toBe('done,done,done|false');
    // 200 s left is inside the 300 s early check but outside the 60 s margin: one refresh in all.
    expect(tokenCalls).toHaveBeenCalledTimes(1);
    expect(tokenCalls.mock.calls[0]).toEqual([]);
    expect(await tokenCalls.mock.results[0].value).toBe(answer.access_token);
    expect(server.requests).toHaveLength(1);
  });

  it('a start whose refresh gets no answer ends within the time limit, keeps the token, and restores when back online', async () => {
    native.keychain.set('refresh_token', 'saved');
    server.handle(() => ({ status: 0, hang: true }));
    const win = new EventTarget() as unknown as Window;
    watcher = new SessionWatcher(makeSessionManager(server), win);
    const started = Date.now();
    await watcher.start();
    const took = Date.now() - started;
    expect(took).toBeLessThan(REFRESH_TIMEOUT_MS + 1_500);
    expect(watcher.getState()).toMatchObject({ loading: false, session: null, waitingForNetwork: true });
    expect(native.keychain.get('refresh_token')).toBe('saved');

    const answer = sessionAnswer();
    server.handle(() => ({ status: 200, body: answer }));
    win.dispatchEvent(new Event('online'));
    await vi.waitFor(() => expect(watcher!.getState().session?.access_token).toBe(answer.access_token));
    expect(watcher.getState().waitingForNetwork).toBe(false);
    // Restored: the retry has stopped, so later online events send nothing.
    const sent = server.requests.length;
    win.dispatchEvent(new Event('online'));
    await new Promise((r) => setTimeout(r, 50));
    expect(server.requests).toHaveLength(sent);
  }, 10_000);

  it('a refused token at start does not retry', async () => {
    native.keychain.set('refresh_token', 'revoked');
    server.handle(() => ({ status: 400, body: { msg: 'Invalid Refresh Token: Refresh Token Not Found' } }));
    const win = new EventTarget() as unknown as Window;
    watcher = new SessionWatcher(makeSessionManager(server), win);
    await watcher.start();
    expect(watcher.getState().session).toBeNull();
    expect(watcher.getState().waitingForNetwork).toBeFalsy();
    win.dispatchEvent(new Event('online'));
    await new Promise((r) => setTimeout(r, 50));
    expect(server.requests).toHaveLength(1);
    expect(native.keychain.has('refresh_token')).toBe(false);
  });

  it('ends loading with no session when the keychain cannot be read', async () => {
    native.failures.set('keychain_get', "Couldn't access platform secure storage: no service");
    watcher = new SessionWatcher(makeSessionManager(server));
    await watcher.start();
    expect(watcher.getState().loading).toBe(false);
    expect(watcher.getState().session).toBeNull();
  });

  it('follows sessions the manager publishes later, sign-out included', async () => {
    const manager = makeSessionManager(server);
    watcher = new SessionWatcher(manager);
    await watcher.start();
    expect(watcher.getState().session).toBeNull();
    server.handle(() => ({ status: 200, body: sessionAnswer() }));
    await manager.passwordSignIn('demo@norrel.test', 'kelvo-demo');
    expect(watcher.getState().session).not.toBeNull();
    await manager.signOut();
    expect(watcher.getState().session).toBeNull();
  });

  it('refresh() restores again and takes the result', async () => {
    const manager = makeSessionManager(server);
    watcher = new SessionWatcher(manager);
    await watcher.start();
    native.keychain.set('refresh_token', 'saved-later');
    const answer = sessionAnswer();
    server.handle(() => ({ status: 200, body: answer }));
    expect((await watcher.refresh())?.access_token).toBe(answer.access_token);
    expect(watcher.getState().session?.access_token).toBe(answer.access_token);
  });

  describe('refresh triggers and the early check', () => {
    afterEach(() => vi.useRealTimers());

    it('with this computer 3 h ahead, a sign-in is followed by no refresh at all', async () => {
      server.handle(() => ({ status: 200, body: sessionAnswer(3600, Date.now() - 3 * HOUR_MS) }));
      const manager = makeSessionManager(server);
      watcher = new SessionWatcher(manager);
      await watcher.start();
      await manager.passwordSignIn('demo@norrel.test', 'kelvo-demo');
      await new Promise((r) => setTimeout(r, 300));
      expect(server.requests.map((r) => r.path)).toEqual(['/auth/v1/token?grant_type=password']);
      expect(watcher.getState().session?.access_token).toBe(manager.currentSession()?.access_token);
    });

    it('planned from the time the session has left, restarted with each arrival; a wall clock that jumps brings nothing forward', async () => {
      const clocks = handClocks();
      server.handle(() => ({ status: 200, body: sessionAnswer(3600) }));
      const manager = makeSessionManager(server, { clocks });
      await manager.passwordSignIn('demo@norrel.test', 'kelvo-demo');
      vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
      const stopTriggers = vi.fn();
      watcher = new SessionWatcher(manager);
      const starts = vi.spyOn(watcher, 'startRefreshTriggers').mockReturnValue(stopTriggers);
      const checks = vi.spyOn(manager, 'getAccessToken');
      await watcher.start();
      expect(starts).toHaveBeenCalledTimes(1);
      const early = 3600_000 - 300_000;

      clocks.pass(600_000);
      clocks.jump(3 * HOUR_MS);
      vi.advanceTimersByTime(600_000);
      expect(checks).not.toHaveBeenCalled();
      vi.advanceTimersByTime(early - 600_000 - 1);
      expect(checks).not.toHaveBeenCalled();
      vi.advanceTimersByTime(1);
      expect(checks).toHaveBeenCalledTimes(1);
      checks.mockClear();

      // The jumped wall clock makes the session stale: the next request refreshes once, and the
      // new arrival restarts the triggers and plans its early check 55 minutes from now.
      expect(await manager.getAccessToken()).not.toBeNull();
      expect(server.requests.filter((r) => r.path.includes('refresh_token'))).toHaveLength(1);
      expect(stopTriggers).toHaveBeenCalledTimes(1);
      expect(starts).toHaveBeenCalledTimes(2);
      checks.mockClear();
      vi.advanceTimersByTime(early - 1);
      expect(checks).not.toHaveBeenCalled();
      vi.advanceTimersByTime(1);
      expect(checks).toHaveBeenCalledTimes(1);

      // The same session again changes nothing; sign-out stops everything.
      await watcher.refresh();
      expect(starts).toHaveBeenCalledTimes(2);
      await manager.signOut();
      expect(stopTriggers).toHaveBeenCalledTimes(2);
      expect(starts).toHaveBeenCalledTimes(2);
    });
  });

  it('refreshes that keep bringing expired sessions stop: the session is kept and the state is waiting, until a good one arrives', async () => {
    const clocks = handClocks();
    native.keychain.set('refresh_token', 'saved');
    server.handle(() => ({ status: 200, body: sessionAnswer(0) }));
    const manager = makeSessionManager(server, { clocks });
    watcher = new SessionWatcher(manager, new EventTarget() as unknown as Window);
    await watcher.start();
    for (let i = 1; i < STALE_RUN_LIMIT; i += 1) {
      clocks.pass(MIN_REFRESH_INTERVAL_MS);
      await manager.getAccessToken();
    }
    const refreshes = () => server.requests.filter((r) => r.path.includes('refresh_token')).length;
    expect(refreshes()).toBe(STALE_RUN_LIMIT);
    expect(watcher.getState()).toMatchObject({ waitingForNetwork: true, loading: false });
    expect(watcher.getState().session?.access_token).toBe(manager.currentSession()?.access_token);
    clocks.pass(MIN_REFRESH_INTERVAL_MS);
    await manager.getAccessToken(true);
    expect(refreshes()).toBe(STALE_RUN_LIMIT);

    // "Try again" asks the service at once; a good session ends the wait.
    const good = sessionAnswer(3600);
    server.handle(() => ({ status: 200, body: good }));
    await watcher.refresh();
    expect(refreshes()).toBe(STALE_RUN_LIMIT + 1);
    expect(watcher.getState()).toMatchObject({ waitingForNetwork: false, session: { access_token: good.access_token } });
  });
});

describe('refresh triggers', () => {
  afterEach(() => vi.useRealTimers());

  it('check every 240 s, on becoming visible and when back online, and stop', async () => {
    vi.useFakeTimers({ toFake: ['setInterval', 'clearInterval'] });
    const doc = Object.assign(new EventTarget(), { visibilityState: 'hidden' as DocumentVisibilityState });
    const win = new EventTarget();
    const manager = makeSessionManager(server);
    watcher = new SessionWatcher(manager, win as unknown as Window, doc as unknown as Document);
    const spy = vi.spyOn(manager, 'getAccessToken').mockResolvedValue(null);
    const stop = watcher.startRefreshTriggers();
    vi.advanceTimersByTime(239_999);
    expect(spy).toHaveBeenCalledTimes(0);
    vi.advanceTimersByTime(1);
    doc.dispatchEvent(new Event('visibilitychange'));
    expect(spy).toHaveBeenCalledTimes(1);
    doc.visibilityState = 'visible';
    doc.dispatchEvent(new Event('visibilitychange'));
    win.dispatchEvent(new Event('online'));
    expect(spy).toHaveBeenCalledTimes(3);
    expect(spy.mock.calls.every((args) => args.length === 0)).toBe(true);
    stop();
    vi.advanceTimersByTime(480_000);
    win.dispatchEvent(new Event('online'));
    expect(spy).toHaveBeenCalledTimes(3);
  });
});
