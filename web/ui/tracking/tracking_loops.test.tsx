import { act, cleanup, fireEvent, screen } from '@testing-library/preact';
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { Dashboard } from '../dashboard/Dashboard';
import { fakeServices, makeProfile, renderWith, type ServiceOverrides } from '../test_support/fake_services';
import { ServicesContext, type ActiveTimer, type DesktopAgentPolicy, type UiServices } from '../services';
import { ActivitySampler } from './ActivitySampler';
import { IdleAutoStop } from './IdleAutoStop';
import { startBatchFixture, type BatchFixture } from '../test_support/batch_fixture';
import { IDLE_NOTICE_BUTTONS } from './idle_notification';
import { readIdleStop } from './idle_stop';

const T0 = Date.parse('2026-03-02T09:00:00.000Z');
const iso = (ms: number) => new Date(T0 + ms).toISOString();

let server: BatchFixture;
beforeAll(async () => (server = await startBatchFixture()));
afterAll(() => server.close());
beforeEach(() => {
  // Only the loops' clocks are fake; the uploads go over real loopback HTTP.
  vi.useFakeTimers({ toFake: ['setInterval', 'clearInterval', 'Date'] });
  vi.setSystemTime(T0);
  server.batches.length = 0;
  server.answer(() => ({ status: 200 }));
  localStorage.clear();
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

const timer = (id = 'entry-1'): ActiveTimer => ({ id, task_title: 'Build tray menu', project_name: 'Desktop Agent', elapsed_seconds: 5 });

function policy(over: { mode?: string; minutes?: number; enabled?: boolean; upload?: number; appNames?: boolean } = {}): DesktopAgentPolicy {
  const p = makeProfile({}, over.mode ?? 'active_idle_summary').desktop_agent;
  return {
    ...p,
    activityTracking: {
      ...p.activityTracking,
      uploadIntervalSeconds: over.upload ?? 60,
      enableAppNameTracking: over.appNames ?? false,
    },
    idleDetection: { enabled: over.enabled ?? true, pauseTimerAfterMinutes: over.minutes ?? 10 },
  };
}

/** Services whose probe reports `idleAt(ms since start)` seconds of idleness. */
function services(idleAt: (ms: number) => number, over: ServiceOverrides = {}) {
  return fakeServices({
    build: {
      apiBaseUrl: server.apiBaseUrl,
    },
    activity: {
      getSystemIdleSeconds: vi.fn(async () => idleAt(Date.now() - T0)),
    },
  }, over);
}

const advance = (ms: number) => act(async () => void (await vi.advanceTimersByTimeAsync(ms)));

/** Waits on the real clock for in-flight work (vi.waitFor would move the fake one). */
async function until(check: () => void) {
  for (let i = 0; i < 300; i++) {
    try {
      return check();
    } catch {
      await act(() => new Promise<void>((resolve) => setTimeout(resolve, 10)));
    }
  }
  check();
}
const batchesSettle = (n: number) => until(() => expect(server.batches).toHaveLength(n));

describe('IdleAutoStop', () => {
  function mount(s: UiServices, p: DesktopAgentPolicy | null, t: ActiveTimer | null, afterStop = vi.fn(async () => {})) {
    const view = renderWith(s, <IdleAutoStop policy={p} timer={t} afterStop={afterStop} />);
    return { afterStop, update: (np: DesktopAgentPolicy | null, nt: ActiveTimer | null) => view.rerender(<ServicesContext.Provider value={s}><IdleAutoStop policy={np} timer={nt} afterStop={afterStop} /></ServicesContext.Provider>) };
  }

  it('stops at the first check at or above the threshold, then reports the stretch and notifies', async () => {
    // 550 s idle when the loop starts, growing with the clock: 580 at the first check, 610 at the second.
    const { services: s } = services((ms) => 550 + ms / 1000);
    const { afterStop } = mount(s, policy({ minutes: 10 }), timer());
    await advance(30_000);
    expect(s.queue.stopTimer).not.toHaveBeenCalled();
    await advance(30_000);
    await until(() => expect(afterStop).toHaveBeenCalledTimes(1));
    expect(s.queue.stopTimer).toHaveBeenCalledWith('entry-1');
    const [iv] = server.batches[0].body.intervals;
    expect(iv).toMatchObject({ time_entry_id: 'entry-1', idle_seconds: 610, ended_at: iso(60_000), started_at: iso(60_000 - 610_000) });
    expect(s.notifications.notify).toHaveBeenCalledWith('Kelvo Time', 'Timer paused — you were idle.');
  });

  it('keeps the stopped timer for resuming and offers it on the notification', async () => {
    const { services: s } = services((ms) => 590 + ms / 1000);
    const { afterStop } = mount(s, policy({ minutes: 10 }), { ...timer(), task_id: 7, note: 'tray icons', billable: false });
    await advance(30_000);
    await until(() => expect(afterStop).toHaveBeenCalledTimes(1));
    expect(readIdleStop('acme')).toEqual({
      timerId: 'entry-1',
      taskId: '7',
      taskTitle: 'Build tray menu',
      projectName: 'Desktop Agent',
      note: 'tray icons',
      billable: false,
      workspace: 'acme',
      stoppedAt: T0 + 30_000,
      awaySeconds: 620,
    });
    expect(s.notifications.notify).toHaveBeenCalledWith('Kelvo Time', 'Timer paused — you were idle.', IDLE_NOTICE_BUTTONS);
    expect(IDLE_NOTICE_BUTTONS).toEqual([{ action: 'resume-timer', label: 'Resume timer' }]);
  });

  it('keeps nothing when the stop was already queued by the person', async () => {
    const { services: s } = services(() => 5_000, { queue: { isStopQueued: vi.fn(async () => true) } });
    const { afterStop } = mount(s, policy({ minutes: 10 }), { ...timer(), task_id: 7 });
    await advance(30_000);
    await until(() => expect(afterStop).toHaveBeenCalledTimes(1));
    expect(s.queue.stopTimer).not.toHaveBeenCalled();
    expect(readIdleStop('acme')).toBeNull();
    expect(s.notifications.notify).toHaveBeenCalledWith('Kelvo Time', 'Timer paused — you were idle.');
  });

  it.each([
    ['mode "off"', policy({ mode: 'off' }), timer()],
    ['idle detection disabled', policy({ enabled: false }), timer()],
    ['no policy', null, timer()],
    ['no timer', policy(), null],
  ])('never stops with %s', async (_, p, t) => {
    const { services: s } = services(() => 5_000);
    mount(s, p, t);
    await advance(120_000);
    expect(s.activity.getSystemIdleSeconds).not.toHaveBeenCalled();
    expect(s.queue.stopTimer).not.toHaveBeenCalled();
    expect(readIdleStop('acme')).toBeNull();
  });

  it('does not stop the same timer twice, even while polls still show it, but stops a new one', async () => {
    const { services: s } = services(() => 700);
    const { update, afterStop } = mount(s, policy(), timer('entry-1'));
    await advance(30_000);
    await until(() => expect(afterStop).toHaveBeenCalledTimes(1));
    update(policy(), timer('entry-1'));
    await advance(90_000);
    expect(s.queue.stopTimer).toHaveBeenCalledTimes(1);
    update(policy(), timer('entry-2'));
    await advance(30_000);
    await until(() => expect(afterStop).toHaveBeenCalledTimes(2));
    expect(vi.mocked(s.queue.stopTimer).mock.calls).toEqual([['entry-1'], ['entry-2']]);
  });

  it('runs the whole sequence again at the next check when a step fails', async () => {
    const stopTimer = vi.fn(async (): Promise<'online'> => 'online').mockRejectedValueOnce(new Error('Network request failed'));
    const { services: s } = services(() => 700, { queue: { stopTimer } });
    const { afterStop } = mount(s, policy(), timer());
    await advance(30_000);
    await until(() => expect(stopTimer).toHaveBeenCalledTimes(1));
    expect(server.batches).toHaveLength(0);
    server.answer(() => ({ status: 200 }));
    await advance(30_000);
    await until(() => expect(afterStop).toHaveBeenCalledTimes(1));
    expect(stopTimer).toHaveBeenCalledTimes(2);
    await advance(60_000);
    expect(stopTimer).toHaveBeenCalledTimes(2);
  });

  it('an offline idle stop is queued once; later checks retry only the idle upload', async () => {
    const stopTimer = vi.fn(async (): Promise<'queued'> => 'queued');
    // Nothing listens on port 9: the upload gets no answer, as offline.
    const { services: s } = services(() => 700, { queue: { stopTimer }, build: { apiBaseUrl: 'http://127.0.0.1:9/api/v1' } });
    const { afterStop } = mount(s, policy(), timer());
    await advance(30_000);
    await until(() => expect(stopTimer).toHaveBeenCalledTimes(1));
    await advance(90_000);
    expect(stopTimer).toHaveBeenCalledTimes(1);
    expect(afterStop).not.toHaveBeenCalled();
    s.build.apiBaseUrl = server.apiBaseUrl;
    await advance(30_000);
    await until(() => expect(afterStop).toHaveBeenCalledTimes(1));
    expect(server.batches).toHaveLength(1);
    expect(server.batches[0].body.intervals[0]).toMatchObject({ time_entry_id: 'entry-1', idle_seconds: 700 });
    await advance(60_000);
    expect(stopTimer).toHaveBeenCalledTimes(1);
    expect(server.batches).toHaveLength(1);
  });

  it('a stop of this timer already waiting in the outbox is not queued again', async () => {
    const { services: s } = services(() => 700, { queue: { isStopQueued: vi.fn(async () => true) } });
    const { afterStop } = mount(s, policy(), timer('entry-9'));
    await advance(30_000);
    await until(() => expect(afterStop).toHaveBeenCalledTimes(1));
    expect(s.queue.isStopQueued).toHaveBeenCalledWith('entry-9');
    expect(s.queue.stopTimer).not.toHaveBeenCalled();
    expect(server.batches).toHaveLength(1);
  });

  it('keeps its period across polls with equal values and restarts it when the threshold changes', async () => {
    const { services: s } = services(() => 0);
    const { update } = mount(s, policy({ minutes: 10 }), timer());
    await advance(20_000);
    update(policy({ minutes: 10 }), { ...timer(), elapsed_seconds: 25 });
    await advance(10_000);
    expect(s.activity.getSystemIdleSeconds).toHaveBeenCalledTimes(1);

    const second = services(() => 0).services;
    const again = mount(second, policy({ minutes: 10 }), timer('entry-5'));
    await advance(20_000);
    again.update(policy({ minutes: 11 }), timer('entry-5'));
    await advance(10_000);
    expect(second.activity.getSystemIdleSeconds).not.toHaveBeenCalled();
    await advance(20_000);
    expect(second.activity.getSystemIdleSeconds).toHaveBeenCalledTimes(1);
  });
});

describe('ActivitySampler', () => {
  function mount(s: UiServices, p: DesktopAgentPolicy | null, t: ActiveTimer | null, consentPending = false) {
    const view = renderWith(s, <ActivitySampler policy={p} timer={t} consentPending={consentPending} />);
    return (np: DesktopAgentPolicy | null, nt: ActiveTimer | null, nc = consentPending) =>
      view.rerender(<ServicesContext.Provider value={s}><ActivitySampler policy={np} timer={nt} consentPending={nc} /></ServicesContext.Provider>);
  }

  it('uploads one sample per period, each starting where the last upload returned', async () => {
    const { services: s } = services(() => 10);
    mount(s, policy({ upload: 60 }), timer());
    await advance(60_000);
    await batchesSettle(1);
    await advance(60_000);
    await batchesSettle(2);
    const ivs = server.batches.map((b) => b.body.intervals);
    expect(ivs.map((l) => l.length)).toEqual([1, 1]);
    expect(ivs.map(([iv]) => [iv.started_at, iv.ended_at, iv.idle_seconds, iv.active_seconds])).toEqual([
      [iso(0), iso(60_000), 10, 50],
      [iso(60_000), iso(120_000), 10, 50],
    ]);
    expect(server.batches[0].headers['idempotency-key']).toMatch(/^activity-batch-/);
  });

  it('keeps the start after a failed upload, so the next sample covers the whole stretch', async () => {
    const { services: s } = services(() => 0);
    server.answer(() => ({ status: 503 }));
    mount(s, policy({ upload: 60 }), timer());
    await advance(60_000);
    await batchesSettle(1);
    server.answer(() => ({ status: 200 }));
    await advance(60_000);
    await batchesSettle(2);
    const [failed, next] = server.batches.map((b) => b.body.intervals[0]);
    expect(next.started_at).toBe(failed.started_at);
    expect(next.active_seconds).toBe(120);
  });

  it('moves the start on when there is no session, so that stretch is not reported', async () => {
    let token: string | null = null;
    const { services: s } = services(() => 0, { session: { getAccessToken: async () => token } });
    mount(s, policy({ upload: 60 }), timer());
    await advance(60_000);
    await until(() => expect(s.activity.getSystemIdleSeconds).toHaveBeenCalledTimes(1));
    token = 'access-2';
    await advance(60_000);
    await batchesSettle(1);
    expect(server.batches[0].body.intervals[0].started_at).toBe(iso(60_000));
  });

  it.each([
    ['consent pending', policy(), true],
    ['mode "off"', policy({ mode: 'off' }), false],
  ])('does not sample with %s', async (_, p, pending) => {
    const { services: s } = services(() => 0);
    mount(s, p, timer(), pending);
    await advance(180_000);
    expect(s.activity.getSystemIdleSeconds).not.toHaveBeenCalled();
  });

  it('keeps its stretch across polls with equal values; a new timer starts a new stretch and period', async () => {
    const { services: s } = services(() => 0);
    const update = mount(s, policy({ upload: 60 }), timer('entry-1'));
    await advance(30_000);
    update(policy({ upload: 60 }), { ...timer('entry-1'), elapsed_seconds: 40 });
    await advance(30_000);
    await batchesSettle(1);
    expect(server.batches[0].body.intervals[0].started_at).toBe(iso(0));
    await advance(10_000);
    update(policy({ upload: 60 }), timer('entry-2'));
    await advance(59_000);
    expect(server.batches).toHaveLength(1);
    await advance(1_000);
    await batchesSettle(2);
    expect(server.batches[1].body.intervals[0]).toMatchObject({ time_entry_id: 'entry-2', started_at: iso(70_000) });
  });
});

describe('in the dashboard', () => {
  it('stops an idle timer while consent is pending, and sends no samples meanwhile', async () => {
    // Workspace mode app_names with nothing consented on this device: consent is pending.
    const profile = makeProfile({}, 'app_names');
    profile.desktop_agent.idleDetection.pauseTimerAfterMinutes = 1;
    profile.desktop_agent.activityTracking.uploadIntervalSeconds = 30;
    const { services: s } = services(() => 90, {
      api: {
        getMe: vi.fn(async () => profile),
        getActiveTimer: vi.fn(async () => timer('entry-3')),
      },
    });
    renderWith(s, <Dashboard onSignedOut={() => {}} onWorkspaceChanged={() => {}} />);
    await until(() => expect(screen.getByText('Build tray menu')).toBeTruthy());
    await advance(30_000);
    await until(() => expect(s.queue.stopTimer).toHaveBeenCalledWith('entry-3'));
    await batchesSettle(1);
    expect(server.batches[0].headers['idempotency-key']).toMatch(/^idle-batch-/);
    await advance(60_000);
    expect(server.batches.every((b) => b.headers['idempotency-key']!.toString().startsWith('idle-batch-'))).toBe(true);
  });

  it('"What Kelvo Time shares" opens without disturbing the sampler, and lists the sample it sent', async () => {
    const profile = makeProfile({}, 'idle_only');
    profile.desktop_agent.activityTracking.uploadIntervalSeconds = 60;
    const { services: s, store } = services(() => 0, {
      api: {
        getMe: vi.fn(async () => profile),
        getActiveTimer: vi.fn(async () => timer('entry-4')),
      },
    });
    store.set('consent', 'idle_only');
    renderWith(s, <Dashboard onSignedOut={() => {}} onWorkspaceChanged={() => {}} />);
    await until(() => expect(screen.getByText('Build tray menu')).toBeTruthy());
    await advance(30_000);
    fireEvent.click(screen.getByRole('button', { name: 'Settings' }));
    fireEvent.click(screen.getByRole('button', { name: 'What Kelvo Time shares' }));
    await advance(30_000);
    await batchesSettle(1);
    expect(server.batches[0].body.intervals[0].started_at).toBe(iso(0));
    const key = server.batches[0].body.intervals[0].idempotency_key;
    await until(() => expect(document.querySelector(`.sent-item[data-keys="${key}"]`)?.textContent).toContain('Sent'));

    await advance(20_000);
    fireEvent.click(screen.getByRole('button', { name: 'Back' }));
    expect(screen.getByRole('heading', { name: 'Settings' })).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Back' }));
    expect(screen.getByText('Build tray menu')).toBeTruthy();
    await advance(40_000);
    await batchesSettle(2);
    expect(server.batches[1].body.intervals[0].started_at).toBe(iso(60_000));
  });
});
