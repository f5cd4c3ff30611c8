// The session watcher, the hosted sign-in service and URL deliveries come
// from the native side and the network; here they are stand-ins the test
// drives, while the flow, its screens and the error catalogue are real.
import { act, cleanup, fireEvent, screen } from '@testing-library/preact';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { WatcherState } from '../services';
import { fakeServices, fakeStartAtLogin, makeProfile, renderWith, settle, type ServiceOverrides } from '../test_support/fake_services';
import { START_AT_LOGIN_NOTICE } from '../dashboard/start_at_login_default';
import { ScreenFlow } from './ScreenFlow';

afterEach(cleanup);

const session = { access_token: 'a', expires_at: 2e9 };
const restoring: WatcherState = {
  session: null,
  loading: true,
  bootSteps: [
    { label: 'Reading saved credentials', status: 'loading' },
    { label: 'Restoring secure session', status: 'pending' },
    { label: 'Preparing sign-in', status: 'pending' },
  ],
};

function mount(overrides: ServiceOverrides = {}) {
  let publish!: (state: WatcherState) => void;
  let deliver!: (urls: string[]) => void;
  let deliverActions!: (names: string[]) => void;
  const fake = fakeServices({
    session: {
      createWatcher: () => ({
        start: (onChange) => {
          publish = (s) => act(() => onChange(s));
          onChange(restoring);
          return () => {};
        },
        refresh: async () => session,
      }),
    },
    desktop: {
      onDeepLinks: async (handler) => {
        deliver = handler;
        return () => {};
      },
      onAppActions: async (handler) => {
        deliverActions = handler;
        return () => {};
      },
    },
    updater: {
      check: vi.fn(async () => null),
    },
  }, overrides);
  const view = renderWith(fake.services, <ScreenFlow />);
  const shown = () => view.container.querySelector('[data-screen]')?.getAttribute('data-screen');
  return {
    ...fake,
    view,
    shown,
    publish: (s: WatcherState) => publish(s),
    deliver: (u: string[]) => deliver(u),
    deliverActions: (names: string[]) => act(() => deliverActions(names)),
  };
}

describe('ScreenFlow', () => {
  it('starts the update check once per page, not per mount', async () => {
    const first = mount();
    await settle();
    first.view.unmount();
    const second = mount({ updater: { check: first.services.updater.check } });
    await settle();
    expect(second.services.updater.check).toHaveBeenCalledTimes(1);
  });

  it('goes from boot to sign-in when the restore ends without a session', async () => {
    const flow = mount();
    expect(flow.shown()).toBe('boot');
    expect(screen.getByText('Starting Kelvo Time')).toBeTruthy();
    flow.publish({ ...restoring, loading: false });
    expect(flow.shown()).toBe('login');
    expect(screen.getByText('Welcome back')).toBeTruthy();
  });

  it('a start without network waits on its own screen, not sign-in, and goes on when the session comes back', async () => {
    const flow = mount();
    flow.publish({ ...restoring, loading: false, waitingForNetwork: true });
    expect(flow.shown()).toBe('offline');
    expect(screen.queryByText('Welcome back')).toBeNull();
    expect(screen.getByText("You're still signed in: your saved session is kept.")).toBeTruthy();
    expect(screen.getByRole('button', { name: 'Try again' })).toBeTruthy();
    flow.publish({ ...restoring, loading: false, session, waitingForNetwork: false });
    await settle();
    expect(flow.shown()).not.toBe('offline');
    expect(flow.shown()).not.toBe('login');
  });

  it.each([
    ['certificate', "Norrel's certificate isn't trusted on this computer. Ask your IT team."],
    ['refused', 'Waiting for the network. Kelvo Time reconnects by itself when Norrel is reachable again.'],
  ] as const)('the waiting screen runs the connection check once and words a %s finding', async (step, text) => {
    const checkConnection = vi.fn(async () => ({ step, host: 'api.example.test', proxy: '', detail: '' }));
    const flow = mount({ desktop: { checkConnection } });
    flow.publish({ ...restoring, loading: false, waitingForNetwork: true });
    await settle();
    expect(screen.getByRole('alert').textContent).toBe(text);
    expect(screen.getByRole('button', { name: 'Details' })).toBeTruthy();
    flow.publish({ ...restoring, loading: false, waitingForNetwork: true, bootSteps: [] });
    await settle();
    expect(checkConnection).toHaveBeenCalledTimes(1);
  });

  it('restores again by itself once the service answers, while the system never reported the network gone', async () => {
    vi.useFakeTimers();
    try {
      let reachable = false;
      const refresh = vi.fn(async () => session);
      const flow = mount({
        syncPorts: { probe: vi.fn(async () => reachable) },
        session: {
          createWatcher: () => ({
            start: (onChange: (state: WatcherState) => void) => {
              onChange({ ...restoring, loading: false, waitingForNetwork: true });
              return () => {};
            },
            refresh,
          }),
        },
      });
      await act(async () => void (await vi.advanceTimersByTimeAsync(12_000)));
      expect(flow.shown()).toBe('offline');
      expect(refresh).not.toHaveBeenCalled();
      reachable = true;
      await act(async () => void (await vi.advanceTimersByTimeAsync(5_000)));
      expect(refresh).toHaveBeenCalledTimes(1);
    } finally {
      vi.useRealTimers();
    }
  });

  it.each([
    ['no session', null, makeProfile(), 'login', 'Sign in to Kelvo Time first.'],
    ['a device not registered', session, makeProfile({ device_registration: null }), 'consent',
      'Register this device in Kelvo Time first.'],
    ['a registered device', session, makeProfile(), 'ready', null],
  ] as const)('a desktop action waits for the restore, then meets the screen of %s', async (_, held, profile, key, refusal) => {
    const flow = mount({ api: { getMe: vi.fn(async () => profile) } });
    await settle();
    await flow.deliverActions(['punch-in-office']);
    expect(flow.shown()).toBe('boot');
    flow.services.session.currentSession = () => held;
    flow.publish({ ...restoring, session: held, loading: false });
    for (let i = 0; i < 6; i++) await settle();
    expect(flow.shown()).toBe(key);
    if (refusal) {
      expect(flow.notices).toEqual([refusal]);
      expect(screen.getByText(refusal)).toBeTruthy();
      expect(flow.services.queue.punchAttendance).not.toHaveBeenCalled();
    } else {
      expect(flow.services.queue.punchAttendance).toHaveBeenCalledWith('in', 'office');
    }
  });

  it('goes from boot through resolving to the dashboard with a restored session', async () => {
    const flow = mount();
    flow.services.session.currentSession = () => session;
    flow.publish({ ...restoring, session, loading: false });
    expect(flow.shown()).toBe('resolving');
    await settle();
    expect(flow.shown()).toBe('ready');
  });

  it('after the first registration start at login is on and the dashboard says so until dismissed; a choice made before stands', async () => {
    const register = async (entry: ReturnType<typeof fakeStartAtLogin>) => {
      const flow = mount({ api: { getMe: vi.fn(async () => makeProfile({ device_registration: null })) }, startAtLogin: entry.access });
      flow.services.session.currentSession = () => session;
      flow.publish({ ...restoring, session, loading: false });
      await settle();
      expect(flow.shown()).toBe('consent');
      fireEvent.click(screen.getByRole('button', { name: 'I agree — register device' }));
      await settle();
      await settle();
      expect(flow.shown()).toBe('ready');
      return flow;
    };
    const entry = fakeStartAtLogin(false);
    const first = await register(entry);
    expect(entry.state.on).toBe(true);
    const note = () => screen.queryByRole('note', { name: 'Start at login' });
    expect(note()?.textContent).toBe(START_AT_LOGIN_NOTICE);
    expect(START_AT_LOGIN_NOTICE).toContain('under Settings');
    fireEvent.click(screen.getByRole('button', { name: 'Settings' }));
    await settle();
    expect((screen.getByRole('switch', { name: 'Start Kelvo Time when I log in' }) as HTMLInputElement).checked).toBe(true);
    fireEvent.click(screen.getByRole('button', { name: 'Back' }));
    expect(note()).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Dismiss: Start at login' }));
    expect(note()).toBeNull();
    first.view.unmount();

    // The user turned it off; a later registration on this computer (another workspace) leaves it off, silently.
    await entry.access.set(false);
    const again = await register(entry);
    expect(entry.state.on).toBe(false);
    expect(screen.queryByRole('note', { name: 'Start at login' })).toBeNull();
    again.view.unmount();
  });

  it('a restored session that is already registered leaves start at login alone', async () => {
    const entry = fakeStartAtLogin(false);
    const flow = mount({ startAtLogin: entry.access });
    flow.services.session.currentSession = () => session;
    flow.publish({ ...restoring, session, loading: false });
    await settle();
    await settle();
    expect(flow.shown()).toBe('ready');
    expect(entry.access.enableByDefault).not.toHaveBeenCalled();
    expect(entry.state.on).toBe(false);
  });

  it('shows the error form of the loading screen when the account has no workspace', async () => {
    const flow = mount({
      workspace: {
        resolve: async () =>
          Promise.reject(
            Object.assign(new Error('No workspace access for this account. Your login works, but no workspace is linked in Norrel.'), {
              status: 403,
            }),
          ),
      },
    });
    flow.publish({ ...restoring, session, loading: false });
    await settle();
    expect(flow.shown()).toBe('resolving');
    expect(screen.getByText("Couldn't load workspace")).toBeTruthy();
    expect(screen.getByRole('alert').textContent).toBe(
      "Your login works, but this account isn't linked to a workspace. Ask an admin to invite you.",
    );
    expect(screen.getByRole('button', { name: 'Sign out and try again' })).toBeTruthy();
  });

  it('completes a callback delivered during the restore but keeps the boot screen in front', async () => {
    const flow = mount();
    await settle();
    flow.deliver(['https://example.com/not-a-callback', 'kelvo://auth/callback?code=abc']);
    await settle();
    expect(flow.services.session.completeBrowserSignIn).toHaveBeenCalledTimes(1);
    expect(flow.services.session.completeBrowserSignIn).toHaveBeenCalledWith('kelvo://auth/callback?code=abc');
    expect(flow.shown()).toBe('boot');
  });

  it('keeps the oauth screen with the described error when the exchange fails, with a way back to sign-in', async () => {
    const flow = mount({ session: { completeBrowserSignIn: vi.fn(async () => Promise.reject(new Error('OAuth exchange failed'))) } });
    flow.publish({ ...restoring, loading: false });
    await settle();
    flow.deliver(['kelvo://auth/callback?code=abc']);
    await settle();
    expect(flow.shown()).toBe('oauth');
    expect(screen.getByText("Couldn't complete sign in")).toBeTruthy();
    expect(screen.getByRole('alert').textContent).toBe('OAuth exchange failed');
    expect(document.querySelector('.checklist-step--error')?.textContent).toBe('Verifying OAuth callback');
    expect(flow.services.windows.showAndFocus).toHaveBeenCalled();
    fireEvent.click(screen.getByRole('button', { name: 'Back to sign in' }));
    expect(flow.shown()).toBe('login');
  });

  it('a failed link while signed in leads back to the same dashboard, and the link can be tried again', async () => {
    const exchange = vi.fn(async () => Promise.reject(new Error('Email link is invalid or has expired')));
    const resolveWorkspace = vi.fn(async () => 'acme');
    const flow = mount({ session: { completeBrowserSignIn: exchange }, workspace: { resolve: resolveWorkspace } });
    flow.services.session.currentSession = () => session;
    flow.publish({ ...restoring, session, loading: false });
    await settle();
    expect(flow.shown()).toBe('ready');
    flow.deliver(['kelvo://auth/callback?error=access_denied']);
    await settle();
    expect(screen.getByRole('alert').textContent).toBe('This sign-in link has expired or was already used. Send a new one.');
    fireEvent.click(screen.getByRole('button', { name: 'Back to dashboard' }));
    expect(flow.shown()).toBe('ready');
    expect(resolveWorkspace).toHaveBeenCalledTimes(1); // no new load for the same session
    flow.deliver(['kelvo://auth/callback?error=access_denied']);
    await settle();
    expect(exchange).toHaveBeenCalledTimes(2);
  });

  it('a refreshed token keeps the dashboard and what was typed in it', async () => {
    const flow = mount({ api: { listMyProjects: vi.fn(async () => [{ id: 'p1', name: 'Website' }]) } });
    flow.services.session.currentSession = () => session;
    flow.publish({ ...restoring, session: { ...session, user: { id: 'u1' } }, loading: false });
    for (let i = 0; i < 4; i++) await settle();
    fireEvent.input(screen.getByPlaceholderText('What are you working on?'), { target: { value: 'draft notes' } });
    flow.publish({ ...restoring, session: { access_token: 'b', expires_at: 2e9 + 3600, user: { id: 'u1' } }, loading: false });
    await settle();
    expect(flow.shown()).toBe('ready');
    expect((screen.getByPlaceholderText('What are you working on?') as HTMLInputElement).value).toBe('draft notes');
  });

  it('"Couldn\'t load workspace" tries again keeping the session, and by itself once the API answers', async () => {
    // Only the retry's clock is faked (the scheduler's interval and the date it reads); answers still settle on real timers.
    vi.useFakeTimers({ toFake: ['setInterval', 'clearInterval', 'Date'] });
    let reachable = false;
    const resolveWorkspace = vi.fn(async (): Promise<string> => Promise.reject(Object.assign(new Error('Load failed'), { status: 0 })));
    const flow = mount({ workspace: { resolve: resolveWorkspace }, syncPorts: { probe: vi.fn(async () => reachable) } });
    flow.services.session.currentSession = () => session;
    flow.publish({ ...restoring, session, loading: false });
    await settle();
    expect(screen.getByText("Couldn't load workspace")).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Try again' }));
    await settle();
    expect(resolveWorkspace).toHaveBeenCalledTimes(2);
    expect(flow.services.session.signOut).not.toHaveBeenCalled();

    try {
      resolveWorkspace.mockResolvedValue('acme');
      await act(async () => void (await vi.advanceTimersByTimeAsync(5_000)));
      await settle();
      expect(resolveWorkspace).toHaveBeenCalledTimes(2); // still unreachable: no retry
      reachable = true;
      await act(async () => void (await vi.advanceTimersByTimeAsync(5_000)));
      for (let i = 0; i < 4; i++) await settle();
    } finally {
      vi.useRealTimers();
    }
    expect(resolveWorkspace).toHaveBeenCalledTimes(3);
    expect(flow.shown()).toBe('ready');
  });
});
