// The ERP, the hosted sign-in service and the keychain cannot run inside
// Vitest, so the flow is driven here with hand-made services whose answers
// each test releases in the order it wants.
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { friendlyMessage } from '../../core/errors';
import type { MeProfile } from '../services';
import { FlowController, type FlowServices } from './flow_controller';
import { screenKey } from './screen_key';

function deferred<T>() {
  let resolve!: (v: T) => void;
  let reject!: (e: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

function profile(mode: string, registration: string | null = null, slug = 'acme'): MeProfile {
  return {
    employee: { full_name: 'First Last' },
    workspace: { slug, name: 'Acme' },
    enabled_modules: [],
    device_registration: registration ? { consent_mode: registration as 'off' } : null,
    desktop_agent: {
      activityTracking: { mode: mode as 'off', enableAppNameTracking: false, uploadIntervalSeconds: 300 },
      idleDetection: { enabled: true, pauseTimerAfterMinutes: 10 },
      attendanceFromDesktop: true,
      timeTrackingFromDesktop: true,
    },
  };
}

const session = { access_token: 'a', expires_at: 2e9 };
const statusOf = (e: unknown) => (e as { status?: number }).status;
const flush = () => new Promise((r) => setTimeout(r, 0));

let store: Record<string, string>;
let services: FlowServices & { api: { getMe: ReturnType<typeof vi.fn> } };
let held: typeof session | null;
let flow: FlowController;

beforeEach(() => {
  store = {};
  held = session;
  services = {
    session: {
      getAccessToken: vi.fn(async () => 'token'),
      currentSession: () => held,
      signOut: vi.fn(async () => {
        held = null;
      }),
      isAuthCallbackUrl: (url) => url.startsWith('kelvo://auth'),
      completeBrowserSignIn: vi.fn(async () => session),
    },
    workspace: {
      resolve: vi.fn(async () => 'acme'),
      needsNewConsent: (policy, consented) => {
        const rank = ['off', 'idle_only', 'active_idle_summary', 'app_names'];
        if (!consented) return policy !== 'off';
        return rank.indexOf(policy) > rank.indexOf(consented);
      },
    },
    api: {
      getMe: vi.fn(async () => profile('idle_only', null)),
      errorStatus: statusOf,
    },
    identity: {
      storeWorkspaceSlug: (slug) => void (store.slug = slug),
      adoptServerRegistration: (r) => {
        store.registered = 'true';
        store.consent = r.consent_mode;
      },
      isDeviceRegistered: () => store.registered === 'true',
      consentedMode: () => store.consent ?? null,
      resetRegistration: () => {
        delete store.registered;
        delete store.consent;
      },
    },
    windows: {
      showAndFocus: vi.fn(async () => {}),
    },
    errors: {
      friendlyMessage,
    },
    desktop: {
      setTrayTooltip: vi.fn(async () => undefined),
    },
  };
  flow = new FlowController(services, { heldSession: () => held, refresh: vi.fn(async () => session) });
});

describe('screenKey precedence', () => {
  it.each([
    [{ loading: true, callbackMessage: 'x', hasSession: true, route: 'ready' }, 'boot'],
    [{ loading: false, callbackMessage: 'x', hasSession: true, route: 'ready' }, 'oauth'],
    [{ loading: false, callbackMessage: 'x', hasSession: false, route: 'login' }, 'oauth'],
    [{ loading: false, callbackMessage: null, hasSession: true, route: 'login' }, 'resolving'],
    [{ loading: false, callbackMessage: null, hasSession: true, route: 'consent' }, 'consent'],
    [{ loading: false, callbackMessage: null, hasSession: true, route: 'policy_upgrade' }, 'policy'],
    [{ loading: false, callbackMessage: null, hasSession: true, route: 'ready' }, 'ready'],
    [{ loading: false, callbackMessage: null, hasSession: false, route: 'ready' }, 'login'],
    [{ loading: false, callbackMessage: null, hasSession: false, route: 'ready', waitingForNetwork: true }, 'offline'],
    // A held session whose refreshes bring only expired ones: waiting, not the dashboard.
    [{ loading: false, callbackMessage: null, hasSession: true, route: 'ready', waitingForNetwork: true }, 'offline'],
    [{ loading: false, callbackMessage: 'x', hasSession: false, route: 'login', waitingForNetwork: true }, 'oauth'],
  ] as const)('%j shows %s', (input, key) => expect(screenKey(input)).toBe(key));
});

describe('runLoadSequence routing', () => {
  it.each([
    ['unregistered device', {}, profile('off'), 'consent'],
    ['registered, mode raised above consent', { registered: 'true', consent: 'idle_only' }, profile('app_names'), 'policy_upgrade'],
    ['registered, mode lowered', { registered: 'true', consent: 'app_names' }, profile('idle_only'), 'ready'],
    ['local flag cleared but the server knows the device', {}, profile('idle_only', 'idle_only'), 'ready'],
    ['server registration overwrites a lower local consent', { registered: 'true', consent: 'idle_only' }, profile('app_names', 'app_names'), 'ready'],
  ])('%s', async (_, local, me, route) => {
    Object.assign(store, local);
    services.api.getMe.mockResolvedValue(me);
    await flow.runLoadSequence();
    expect(flow.current.route).toBe(route);
    expect(flow.current.loadSteps.every((s) => s.status === 'done')).toBe(true);
    expect(flow.current.policy).toEqual(me.desktop_agent);
    expect(store.slug).toBe('acme');
  });

  it('without a session only resets to login and clears policy and error', async () => {
    await flow.runLoadSequence();
    held = null;
    await flow.runLoadSequence();
    expect(flow.current).toMatchObject({ route: 'login', policy: null, loadError: null });
    expect(flow.current.loadSteps.map((s) => s.status)[0]).toBe('loading');
  });

  it('fails at the loading step with the described message and status', async () => {
    services.workspace.resolve = vi.fn(async () => {
      throw Object.assign(new Error('No workspace access for this account. Your login works, but no workspace is linked in Norrel.'), { status: 403 });
    });
    await flow.runLoadSequence();
    expect(flow.current.route).toBe('login');
    expect(flow.current.loadError).toBe(
      "Your login works, but this account isn't linked to a workspace. Ask an admin to invite you.",
    );
    expect(flow.current.loadSteps.map((s) => s.status)).toEqual(['done', 'error', 'pending', 'pending', 'pending']);
  });

  it('reports an expired session when no token comes and no session is held', async () => {
    services.session.getAccessToken = vi.fn(async () => null);
    services.session.currentSession = () => null;
    await flow.runLoadSequence(session);
    expect(flow.current.loadError).toBe('Sign in again to continue using Kelvo Time on this device.');
    expect(flow.current.loadSteps[0].status).toBe('error');
  });

  it('uses the unreachable text when what failed is not an error object', async () => {
    services.api.getMe.mockRejectedValue('boom');
    await flow.runLoadSequence();
    expect(flow.current.loadError).toBe('Check your internet connection and make sure the web app is running locally.');
    expect(flow.current.loadSteps[2].status).toBe('error');
  });
});

describe('load sequence races', () => {
  it('a stale run that finishes last changes nothing', async () => {
    const first = deferred<MeProfile>();
    const second = deferred<MeProfile>();
    services.api.getMe.mockReturnValueOnce(first.promise).mockReturnValueOnce(second.promise);
    const a = flow.runLoadSequence();
    await flush();
    const b = flow.runLoadSequence();
    await flush();
    second.resolve(profile('off', 'off'));
    await b;
    expect(flow.current.route).toBe('ready');
    first.resolve(profile('app_names'));
    await a;
    expect(flow.current.route).toBe('ready');
    expect(flow.current.policy?.activityTracking.mode).toBe('off');
  });

  it('a stale run that fails shows no error', async () => {
    const first = deferred<string>();
    (services.workspace.resolve as ReturnType<typeof vi.fn>)
      .mockReturnValueOnce(first.promise)
      .mockResolvedValueOnce('acme');
    services.api.getMe.mockResolvedValue(profile('off', 'off'));
    const a = flow.runLoadSequence();
    await flush();
    await flow.runLoadSequence();
    first.reject(new Error('network down'));
    await a;
    expect(flow.current).toMatchObject({ route: 'ready', loadError: null });
  });

  it('a run that is overtaken while waiting for the token stops before resolving', async () => {
    const token = deferred<string>();
    services.session.getAccessToken = vi.fn().mockReturnValueOnce(token.promise).mockResolvedValue('t');
    const a = flow.runLoadSequence();
    held = null;
    await flow.runLoadSequence();
    token.resolve('t');
    await a;
    expect(services.workspace.resolve).not.toHaveBeenCalled();
    expect(flow.current.route).toBe('login');
  });
});

describe('workspace change and sign-out', () => {
  it('clears the local registration and goes through consent again', async () => {
    Object.assign(store, { registered: 'true', consent: 'idle_only' });
    await flow.runLoadSequence();
    expect(flow.current.route).toBe('ready');
    await flow.changeWorkspace();
    expect(flow.current.route).toBe('consent');
  });

  it('the secondary action signs out and resets the checklist', async () => {
    services.api.getMe.mockRejectedValue(new Error('boom'));
    await flow.runLoadSequence();
    await flow.signOutAndReset();
    expect(services.session.signOut).toHaveBeenCalled();
    expect(flow.current).toMatchObject({ route: 'login', loadError: null });
    expect(flow.current.loadSteps[0].status).toBe('loading');
  });
});

describe('completeCallback', () => {
  it('ignores URLs that are no callback', async () => {
    await flow.completeCallback('https://example.com/');
    expect(services.session.completeBrowserSignIn).not.toHaveBeenCalled();
    expect(flow.current.callbackMessage).toBeNull();
  });

  it('completes, clears the message and brings the window forward', async () => {
    const seen: (string | null)[] = [];
    flow.subscribe((s) => seen.push(s.callbackMessage));
    await flow.completeCallback('kelvo://auth/callback?code=abc');
    expect(seen[0]).toBe('Completing sign in…');
    expect(flow.current.callbackMessage).toBeNull();
    expect(flow.current.callbackSteps.every((s) => s.status === 'done')).toBe(true);
    expect(services.windows.showAndFocus).toHaveBeenCalled();
  });

  it('a failed exchange keeps the oauth screen with the described error, brings the window forward and can be left', async () => {
    services.session.completeBrowserSignIn = vi.fn(async () => {
      throw new Error('Invalid login credentials');
    });
    await flow.completeCallback('kelvo://auth/callback?code=abc');
    expect(flow.current.callbackMessage).toBe('Double-check your credentials and try again. Passwords are case-sensitive.');
    expect(flow.current.callbackFailed).toBe(true);
    expect(flow.current.callbackSteps.map((s) => s.status)).toEqual(['error', 'pending', 'pending']);
    expect(services.windows.showAndFocus).toHaveBeenCalled();
    flow.leaveCallbackError();
    expect(flow.current).toMatchObject({ callbackMessage: null, callbackFailed: false });
  });

  it('a spent or expired link says so and a new link starts over', async () => {
    services.session.completeBrowserSignIn = vi.fn(async () => {
      throw new Error('invalid flow state, no valid flow state found');
    });
    await flow.completeCallback('kelvo://auth/callback?code=used');
    expect(flow.current.callbackMessage).toBe('This sign-in link has expired or was already used. Send a new one.');
    services.session.completeBrowserSignIn = vi.fn(async () => session);
    await flow.completeCallback('kelvo://auth/callback?code=used');
    expect(flow.current).toMatchObject({ callbackMessage: null, callbackFailed: false });
  });

  it('a window that cannot come forward does not turn a completed sign-in into a failure', async () => {
    services.windows.showAndFocus = vi.fn(async () => Promise.reject('window not found: main'));
    await flow.completeCallback('kelvo://auth/callback?code=abc');
    expect(flow.current).toMatchObject({ callbackMessage: null, callbackFailed: false });
  });
});

describe('session publications', () => {
  const token = (sub: string, n: number) => `h.${btoa(JSON.stringify({ sub, n }))}.sig`;
  const userSession = (sub: string, n = 1) => ({ access_token: token(sub, n), expires_at: 2e9 });

  beforeEach(() => {
    services.api.getMe.mockResolvedValue(profile('idle_only', 'idle_only'));
  });

  it('a refreshed token of the same user leaves the loaded screen alone', async () => {
    await flow.sessionPublished(userSession('u1', 1));
    expect(flow.current.route).toBe('ready');
    const routes: string[] = [];
    flow.subscribe((s) => routes.push(s.route));
    await flow.sessionPublished(userSession('u1', 2));
    await flow.sessionPublished({ ...userSession('u1', 3), user: { id: 'u1' } });
    expect(routes).toEqual([]);
    expect(services.api.getMe).toHaveBeenCalledTimes(1);
  });

  it.each([
    ['another user', () => userSession('u2')],
    ['a session without a user it can read', () => ({ access_token: 'opaque', expires_at: 2e9 })],
  ])('%s loads again', async (_, next) => {
    await flow.sessionPublished(userSession('u1'));
    await flow.sessionPublished(next());
    expect(services.api.getMe).toHaveBeenCalledTimes(2);
    expect(flow.current.route).toBe('ready');
  });

  it('the same user loads again while the last load failed or was for another workspace', async () => {
    services.api.getMe.mockRejectedValueOnce(new Error('boom'));
    await flow.sessionPublished(userSession('u1', 1));
    expect(flow.current.loadError).not.toBeNull();
    await flow.sessionPublished(userSession('u1', 2));
    expect(flow.current.route).toBe('ready');
    await flow.changeWorkspace();
    await flow.sessionPublished(userSession('u1', 3));
    expect(services.api.getMe).toHaveBeenCalledTimes(4);
  });

  it('resets the tray text when the session ends, not at a start without one', async () => {
    await flow.sessionPublished(null);
    expect(services.desktop.setTrayTooltip).not.toHaveBeenCalled();
    await flow.sessionPublished(userSession('u1'));
    held = null;
    await flow.sessionPublished(null);
    expect(services.desktop.setTrayTooltip).toHaveBeenCalledWith('Kelvo Time');
    expect(flow.current.route).toBe('login');
  });

  it('marks a load that got no answer as one to retry when the API is back', async () => {
    services.workspace.resolve = vi.fn(async () => Promise.reject(Object.assign(new Error('Load failed'), { status: 0 })));
    await flow.runLoadSequence();
    expect(flow.current).toMatchObject({ loadErrorOffline: true, route: 'login' });
    services.workspace.resolve = vi.fn(async () => Promise.reject(Object.assign(new Error('Forbidden'), { status: 403 })));
    await flow.runLoadSequence();
    expect(flow.current.loadErrorOffline).toBe(false);
  });

  it('a tightened policy found on the dashboard asks for consent at once', async () => {
    await flow.runLoadSequence();
    expect(flow.current.route).toBe('ready');
    const tightened = profile('app_names').desktop_agent;
    flow.policyTightened(tightened);
    expect(flow.current).toMatchObject({ route: 'policy_upgrade', policy: tightened });
  });
});
