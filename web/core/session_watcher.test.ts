// @vitest-environment node
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { installBridge } from '../native/bridge';
import { REFRESH_TIMEOUT_MS } from './auth_requests';
import { SessionWatcher, type SessionWatcherState } from './session_watcher';
import { makeSessionManager, sessionAnswer } from './test_support/auth_fixture';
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
    watcher = new SessionWatcher(makeSessionManager(server), Date.now, win);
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
    watcher = new SessionWatcher(makeSessionManager(server), Date.now, win);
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

    it('run while the session has an expiry and restart with each new expiry', async () => {
      server.handle(() => ({ status: 200, body: sessionAnswer(3600) }));
      const manager = makeSessionManager(server);
      await manager.passwordSignIn('demo@norrel.test', 'kelvo-demo');
      vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'Date'] });
      const stopTriggers = vi.fn();
      const starts = vi.spyOn(manager, 'startRefreshTriggers').mockReturnValue(stopTriggers);
      // Token checks are only counted here; the manager's own behaviour is tested beside it.
      const checks = vi.spyOn(manager, 'getAccessToken').mockResolvedValue(null);
      watcher = new SessionWatcher(manager);
      await watcher.start();
      expect(starts).toHaveBeenCalledTimes(1);

      const expiresAt = manager.currentSession()!.expires_at!;
      const dueIn = expiresAt * 1000 - Date.now() - 300_000;
      vi.advanceTimersByTime(dueIn - 1);
      expect(checks).not.toHaveBeenCalled();
      vi.advanceTimersByTime(1);
      expect(checks).toHaveBeenCalledTimes(1);

      // A refresh publishes a new expiry: triggers restart and the early check is planned anew.
      const publish = (manager as unknown as { publish(s: unknown): void }).publish.bind(manager);
      publish({ ...manager.currentSession()!, access_token: 'next', expires_at: expiresAt + 3600 });
      expect(stopTriggers).toHaveBeenCalledTimes(1);
      expect(starts).toHaveBeenCalledTimes(2);
      vi.advanceTimersByTime(3600_000 - 1);
      expect(checks).toHaveBeenCalledTimes(1);
      vi.advanceTimersByTime(1);
      expect(checks).toHaveBeenCalledTimes(2);

      // The same expiry again changes nothing; sign-out stops everything.
      publish({ ...manager.currentSession()!, access_token: 'same-expiry' });
      expect(starts).toHaveBeenCalledTimes(2);
      publish(null);
      expect(stopTriggers).toHaveBeenCalledTimes(2);
      expect(starts).toHaveBeenCalledTimes(2);
    });
  });
});
