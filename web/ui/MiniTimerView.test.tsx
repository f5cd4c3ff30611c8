import { act, cleanup, fireEvent, screen } from '@testing-library/preact';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { ApiClient } from '../core/api_client';
import { friendlyMessage } from '../core/errors';
import { scriptedTransport } from '../core/test_support/scripted_transport';
import { MINI_POLL_MS, MiniTimerView, PIN_UNAVAILABLE } from './MiniTimerView';
import { WindowSwitcher } from './mini_timer_switch';
import type { ActiveTimer } from './services';
import { fakeServices, fakeWindows, renderWith, type ServiceOverrides } from './test_support/fake_services';
import { clearIdleStop, IDLE_STOP_KEY, recordIdleStop } from './tracking/idle_stop';

beforeEach(() => {
  vi.useFakeTimers();
  localStorage.clear();
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

const timer = (over: Partial<ActiveTimer> = {}): ActiveTimer => ({
  id: 'entry-4',
  task_title: 'Write offline queue tests',
  project_name: 'Desktop Agent',
  elapsed_seconds: 58,
  ...over,
});

/** The mini timer shown on top, the main window hidden, as after a collapse. */
async function mount(over: ServiceOverrides = {}) {
  const fake = fakeWindows();
  const windowSwitcher = new WindowSwitcher({
    windows: fake.ops,
    publishError: () => {},
    friendlyMessage: (raw) => friendlyMessage(raw),
    pageUrl: () => ({ origin: 'kelvo-app://localhost', pathname: '/' }),
  });
  await windowSwitcher.toggleMiniTimer();
  fake.calls.length = 0;
  const { services } = fakeServices({ windows: { switcher: windowSwitcher } }, over);
  renderWith(services, <MiniTimerView />);
  await act(async () => void (await vi.advanceTimersByTimeAsync(0)));
  return { services, fake };
}

const advance = (ms: number) => act(async () => void (await vi.advanceTimersByTimeAsync(ms)));
const text = (t: string) => screen.queryByText(t);

describe('MiniTimerView', () => {
  it('without a timer shows the hint and neither pin nor stop', async () => {
    await mount();
    expect(text('No active timer')).not.toBeNull();
    expect(text('Open the full window to start tracking.')).not.toBeNull();
    expect(text('Pin')).toBeNull();
    expect(text('Stop')).toBeNull();
  });

  it('keeps what it shows when a poll answers a timer of the wrong shape', async () => {
    const getActiveTimer = vi.fn(async (): Promise<ActiveTimer | null> => timer());
    await mount({ api: { getActiveTimer } });
    for (const garbage of [[1], { id: 'x' }, 'yes']) {
      // The client's call, as the services hand it over, reads the answer.
      const api = new ApiClient({ transport: scriptedTransport(() => ({ status: 200, body: { timer: garbage } })) });
      getActiveTimer.mockImplementation(() => api.getActiveTimer());
      await advance(5_000);
      expect(text('Write offline queue tests')).not.toBeNull();
      expect(screen.queryByText(/NaN/)).toBeNull();
    }
  });

  it('shows a running timer that ticks every second and is set again from each 5 s poll', async () => {
    const getActiveTimer = vi.fn(async (): Promise<ActiveTimer | null> => null);
    await mount({ api: { getActiveTimer } });
    getActiveTimer.mockResolvedValue(timer());
    await advance(5_000);
    expect(text('Desktop Agent')).not.toBeNull();
    expect(text('Write offline queue tests')).not.toBeNull();
    expect(text('0:58')).not.toBeNull();
    await advance(2_000);
    expect(text('1:00')).not.toBeNull();
    getActiveTimer.mockResolvedValue(timer({ elapsed_seconds: 3_725 }));
    await advance(3_000);
    expect(text('1:02:05')).not.toBeNull();
  });

  it('keeps the shown timer when a poll fails', async () => {
    const getActiveTimer = vi.fn(async (): Promise<ActiveTimer | null> => timer());
    await mount({ api: { getActiveTimer } });
    getActiveTimer.mockRejectedValue(new Error('Not signed in'));
    await advance(5_000);
    expect(getActiveTimer).toHaveBeenCalledTimes(2);
    expect(text('Write offline queue tests')).not.toBeNull();
    expect(text('1:03')).not.toBeNull();
  });

  it('pin flips the window between on top and not', async () => {
    const { fake } = await mount({ api: { getActiveTimer: async () => timer() } });
    const pin = screen.getByText('Pin');
    expect(pin.getAttribute('title')).toBe('Unpin from top');
    fireEvent.click(pin);
    await advance(0);
    expect(screen.getByText('Unpin').getAttribute('title')).toBe('Pin on top');
    expect(fake.windows.get('mini-timer')!.onTop).toBe(false);
    fireEvent.click(screen.getByText('Unpin'));
    await advance(0);
    expect(fake.windows.get('mini-timer')!.onTop).toBe(true);
  });

  it('where the desktop cannot keep windows on top, the pin is disabled and says why', async () => {
    const { fake } = await mount({ api: { getActiveTimer: async () => timer() }, windows: { canKeepOnTop: async () => false } });
    const pin = screen.getByText('Pin') as HTMLButtonElement;
    expect(pin.disabled).toBe(true);
    expect(pin.getAttribute('title')).toBe(PIN_UNAVAILABLE);
    fireEvent.click(pin);
    await advance(0);
    expect(fake.calls).toEqual([]);
    expect((screen.getByText('Stop') as HTMLButtonElement).disabled).toBe(false);
  });

  it('stop stops the timer, clears the view and hides the mini timer without showing the main window', async () => {
    const { services, fake } = await mount({ api: { getActiveTimer: async () => timer() } });
    fireEvent.click(screen.getByText('Stop'));
    await advance(0);
    expect(services.queue.stopTimer).toHaveBeenCalledWith('entry-4');
    expect(text('No active timer')).not.toBeNull();
    expect(fake.windows.get('mini-timer')!.visible).toBe(false);
    expect(fake.windows.get('main')!.visible).toBe(false);
  });

  it('a failed stop leaves the view and the window as they were', async () => {
    const stopTimer = vi.fn(async (): Promise<'online'> => Promise.reject(new Error('Stop failed')));
    const { fake } = await mount({ api: { getActiveTimer: async () => timer() }, queue: { stopTimer } });
    fireEvent.click(screen.getByText('Stop'));
    await advance(0);
    expect(text('Write offline queue tests')).not.toBeNull();
    expect((screen.getByText('Stop') as HTMLButtonElement).disabled).toBe(false);
    expect(fake.windows.get('mini-timer')!.visible).toBe(true);
  });

  it('expand shows and focuses the main window and hides the mini timer; the middle drags the window', async () => {
    const { fake } = await mount({ api: { getActiveTimer: async () => timer() } });
    fireEvent.mouseDown(screen.getByText('Write offline queue tests'), { button: 0 });
    await advance(0);
    expect(fake.calls).toEqual(['drag mini-timer']);
    fireEvent.click(screen.getByLabelText('Expand to full timer window'));
    await advance(0);
    expect(fake.calls.slice(1)).toEqual(['show main', 'focus main', 'hide mini-timer']);
  });
});

describe('MiniTimerView after an idle stop', () => {
  const stop = {
    timerId: 'entry-4',
    taskId: '7',
    taskTitle: 'Write offline queue tests',
    projectName: 'Desktop Agent',
    note: '',
    billable: true,
    workspace: 'acme',
    stoppedAt: new Date(2026, 2, 2, 14, 5).getTime(),
    awaySeconds: 600,
  };

  it('shows the stop and hands "Resume timer" to the main window; follows the other window clearing it', async () => {
    recordIdleStop(stop);
    const { services } = await mount();
    expect(text('Write offline queue tests')).not.toBeNull();
    expect(text('Stopped at 14:05 while away')).not.toBeNull();
    expect(text('No active timer')).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: 'Resume timer' }));
    expect(services.windows.resumeInMain).toHaveBeenCalledTimes(1);
    await act(async () => clearIdleStop());
    expect(text('No active timer')).not.toBeNull();
    expect(screen.queryByRole('button', { name: 'Resume timer' })).toBeNull();
  });

  it('finds a stop the other window wrote without telling it, at its next poll', async () => {
    await mount();
    localStorage.setItem(IDLE_STOP_KEY, JSON.stringify(stop));
    expect(text('No active timer')).not.toBeNull();
    await advance(MINI_POLL_MS);
    expect(text('Stopped at 14:05 while away')).not.toBeNull();
  });

  it('a running timer wins over an older stop', async () => {
    recordIdleStop(stop);
    await mount({ api: { getActiveTimer: vi.fn(async () => timer({ id: 'entry-5' })) } });
    expect(text('Stopped at 14:05 while away')).toBeNull();
    expect(screen.queryByRole('button', { name: 'Resume timer' })).toBeNull();
  });
});
