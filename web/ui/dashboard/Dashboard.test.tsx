import { act, cleanup, fireEvent, screen } from '@testing-library/preact';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { fakeServices, makeProfile, renderWith, type ServiceOverrides } from '../test_support/fake_services';
import { Dashboard } from './Dashboard';

const flush = () => act(async () => void (await vi.advanceTimersByTimeAsync(0)));
const timer = { id: 'e1', task_title: 'Landing page', project_name: 'Website', elapsed_seconds: 10 };

beforeEach(() => {
  vi.useFakeTimers();
  localStorage.clear();
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

function mount(overrides: ServiceOverrides = {}, onPolicyTightened = vi.fn()) {
  const fake = fakeServices(overrides);
  renderWith(
    fake.services,
    <Dashboard onSignedOut={vi.fn()} onWorkspaceChanged={vi.fn()} onPolicyTightened={onPolicyTightened} />,
  );
  return { ...fake, onPolicyTightened };
}

describe('Dashboard', () => {
  it('shows the placeholder, then the status with the header and the tray text', async () => {
    const { services } = mount({
      api: {
        getActiveTimer: vi.fn(async () => timer),
        getAttendanceToday: vi.fn(async () => ({ is_punched_in: true })),
        getTodaySummary: vi.fn(async () => ({ total_minutes: 135 })),
      },
    });
    expect(screen.getByText('Syncing your dashboard…')).toBeTruthy();
    await flush();
    expect(screen.getByText('2h 15m')).toBeTruthy();
    const dots = Array.from(document.querySelectorAll('.status-dot')).map((d) => d.textContent);
    expect(dots).toEqual(['Online', 'Clocked in', 'Timer', 'All synced']);
    expect(services.desktop.setTrayTooltip).toHaveBeenLastCalledWith('Kelvo · First · In · Timer running · Today 2h 15m');
  });

  it.each([
    ['certificate', "Norrel's certificate isn't trusted on this computer. Ask your IT team."],
    ['timeout', 'Check your internet connection'],
  ] as const)('a profile that cannot load for want of an answer offers the check (%s found)', async (step, text) => {
    const checkConnection = vi.fn(async () => ({ step, host: 'api.example.test', proxy: '', detail: '' }));
    mount({ api: { getMe: vi.fn(async () => Promise.reject(new Error('Failed to fetch'))) }, desktop: { checkConnection } });
    await flush();
    await flush();
    expect(screen.getByRole('alert').textContent).toContain(text);
    expect(screen.getByRole('button', { name: 'Details' })).toBeTruthy();
    expect(checkConnection).toHaveBeenCalledTimes(1);
  });

  it('keeps the shown timer ticking when only the timer request fails', async () => {
    const getActiveTimer = vi.fn().mockResolvedValueOnce(timer).mockRejectedValue(new Error('Network request failed'));
    mount({ api: { getActiveTimer } });
    await flush();
    expect(screen.getByText('0:10')).toBeTruthy();
    await act(async () => void (await vi.advanceTimersByTimeAsync(30_000)));
    expect(getActiveTimer).toHaveBeenCalledTimes(2);
    expect(screen.getByText('0:40')).toBeTruthy();
  });

  it('clears the timer when a later poll answers that none runs', async () => {
    mount({ api: { getActiveTimer: vi.fn().mockResolvedValueOnce(timer).mockResolvedValue(null) } });
    await flush();
    expect(screen.getByText('Landing page')).toBeTruthy();
    await act(async () => void (await vi.advanceTimersByTimeAsync(30_000)));
    expect(screen.queryByText('Landing page')).toBeNull();
    expect(screen.getByRole('button', { name: 'Start timer' })).toBeTruthy();
  });

  it('a queued stop shows only the queue notice and keeps the timer until a poll says otherwise', async () => {
    const fake = mount({ api: { getActiveTimer: vi.fn(async () => timer) } });
    fake.services.queue.stopTimer = vi.fn(async () => {
      fake.services.notices.publish('Offline — action queued for sync.');
      return 'queued' as const;
    });
    await flush();
    fireEvent.click(screen.getByRole('button', { name: 'Stop timer' }));
    await flush();
    expect(fake.notices).toEqual(['Offline — action queued for sync.']);
    expect(screen.getByRole('status').textContent).toBe('Offline — action queued for sync.');
    expect(screen.getByText('Landing page')).toBeTruthy();
  });

  it('without a profile shows the described failure and tries again on request, busy while it runs', async () => {
    let answer!: () => void;
    const getMe = vi
      .fn()
      .mockRejectedValueOnce('refused')
      .mockReturnValueOnce(new Promise((resolve) => (answer = () => resolve(makeProfile()))));
    mount({ api: { getMe } });
    await flush();
    expect(screen.getByRole('alert').textContent).toContain('Failed to load status');
    fireEvent.click(screen.getByRole('button', { name: 'Try again' }));
    await flush();
    const retry = screen.getByRole('button', { name: 'Try again' }) as HTMLButtonElement;
    expect(retry.disabled).toBe(true);
    expect(retry.getAttribute('aria-busy')).toBe('true');
    answer();
    await flush();
    expect(screen.getByText('Attendance')).toBeTruthy();
  });

  it('hands a policy that needs a new consent to the flow as soon as a poll brings it', async () => {
    const getMe = vi.fn().mockResolvedValueOnce(makeProfile({}, 'idle_only')).mockResolvedValue(makeProfile({}, 'app_names'));
    const { store, onPolicyTightened } = mount({ api: { getMe } });
    store.set('consent', 'idle_only');
    await flush();
    expect(onPolicyTightened).not.toHaveBeenCalled();
    await act(async () => void (await vi.advanceTimersByTimeAsync(30_000)));
    expect(onPolicyTightened).toHaveBeenCalledTimes(1);
    expect(onPolicyTightened.mock.calls[0][0].activityTracking.mode).toBe('app_names');
  });

  it('runs the sync loops while it is shown, Settings in its place included, and stops them when it goes', async () => {
    const { services, syncPorts } = mount({ syncPorts: { outboxCount: vi.fn(async () => 2) } });
    await flush();
    const dots = Array.from(document.querySelectorAll('.status-dot')).map((d) => d.textContent);
    expect(dots).toEqual(['Online', 'Clocked out', '2 syncing']);
    fireEvent.click(screen.getByRole('button', { name: 'Settings' }));
    await act(async () => void (await vi.advanceTimersByTimeAsync(30_000)));
    expect(services.api.getMe).toHaveBeenCalledTimes(2);
    expect(syncPorts.probe).toHaveBeenCalled();
    cleanup();
    const probes = vi.mocked(syncPorts.probe).mock.calls.length;
    await act(async () => void (await vi.advanceTimersByTimeAsync(120_000)));
    expect(services.api.getMe).toHaveBeenCalledTimes(2);
    expect(syncPorts.probe).toHaveBeenCalledTimes(probes);
    expect(services.sync.state.status.me).toBeNull();
  });

  it('flags pending consent and opens the timesheet', async () => {
    const { services, store } = mount({ api: { getMe: vi.fn(async () => makeProfile({}, 'app_names')) } });
    store.set('consent', 'idle_only');
    await flush();
    expect(screen.getByText('Activity sampling is paused until you accept the updated privacy policy.')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Open timesheet' }));
    expect(services.desktop.openUrl).toHaveBeenCalledWith('https://erp.example.test/time');
  });
});
