// The reminder on the dashboard: what it reads (the status, the policy, this
// device's switch, the test builds' setting) and what it sends.
import { act, cleanup, fireEvent, screen } from '@testing-library/preact';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { Dashboard } from '../dashboard/Dashboard';
import type { MeProfile, UiServices } from '../services';
import { fakeServices, makeProfile, renderWith, type ServiceOverrides } from '../test_support/fake_services';
import { REMINDER_BUTTONS, REMINDER_TEXT } from './NoTimerReminder';

const MIN = 60_000;

beforeEach(() => {
  localStorage.clear();
  vi.useFakeTimers({ toFake: ['setInterval', 'clearInterval', 'Date'] });
  vi.setSystemTime(Date.parse('2026-03-02T09:00:00.000Z'));
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

const advance = (ms: number) => act(async () => void (await vi.advanceTimersByTimeAsync(ms)));
/** Lets pending answers and renders run on the real clock. */
const settle = () => act(() => new Promise<void>((resolve) => setTimeout(resolve, 0)));

function profile(change: (p: MeProfile['desktop_agent']) => void = () => {}) {
  const p = makeProfile();
  change(p.desktop_agent);
  return p;
}

async function mount(over: ServiceOverrides = {}) {
  const fake = fakeServices({
    api: {
      getAttendanceToday: vi.fn(async () => ({ is_punched_in: true })),
    },
    activity: {
      getKnownIdleSeconds: vi.fn(async () => 4),
    },
  }, over);
  renderWith(fake.services, <Dashboard onSignedOut={() => {}} onWorkspaceChanged={() => {}} />);
  for (let turn = 0; turn < 4; turn++) await settle();
  return fake.services;
}
const reminders = (s: UiServices) =>
  vi.mocked(s.notifications.notify).mock.calls.filter(([, body]) => body === REMINDER_TEXT);

describe('NoTimerReminder on the dashboard', () => {
  it('sends one notification with its two buttons after 15 minutes at the computer', async () => {
    const s = await mount();
    await advance(15 * MIN);
    expect(reminders(s)).toEqual([]);
    await advance(MIN);
    expect(reminders(s)).toEqual([['Kelvo Time', REMINDER_TEXT, REMINDER_BUTTONS]]);
    expect(REMINDER_BUTTONS).toEqual([
      { action: 'start-timer', label: 'Start timer' },
      { action: 'open', label: 'Open Kelvo Time' },
    ]);
  });

  it('takes a test build’s shortened stretch', async () => {
    const s = await mount({ desktop: { getTestSettings: vi.fn(async () => ({ noTimerReminderSeconds: 20 })) } });
    await advance(30_000);
    expect(reminders(s)).toHaveLength(1);
  });

  it.each<[string, ServiceOverrides]>([
    ['not punched in', { api: { getAttendanceToday: vi.fn(async () => ({ is_punched_in: false })) } }],
    ['a timer running', {
      api: { getActiveTimer: vi.fn(async () => ({ id: 'e1', task_title: 'Landing page', project_name: 'Website', elapsed_seconds: 5 })) },
    }],
    ['idle past the policy’s 10 minutes', { activity: { getKnownIdleSeconds: vi.fn(async () => 601) } }],
    ['no idle figure on this desktop', { activity: { getKnownIdleSeconds: vi.fn(async () => null) } }],
    ['the main window in front', { windows: { mainInFront: vi.fn(async () => true) } }],
    ['timers kept off the desktop', { api: { getMe: vi.fn(async () => profile((p) => (p.timeTrackingFromDesktop = false))) } }],
  ])('sends nothing with %s', async (_name, over) => {
    const s = await mount(over);
    await advance(40 * MIN);
    expect(reminders(s)).toEqual([]);
  });

  it('reads the threshold from the policy: 9 idle minutes are at the computer under a 10-minute policy', async () => {
    let idle = 9 * 60;
    const s = await mount({ activity: { getKnownIdleSeconds: vi.fn(async () => idle) } });
    await advance(16 * MIN);
    // The reminder itself waits for input.
    expect(reminders(s)).toEqual([]);
    idle = 2;
    await advance(MIN / 2);
    expect(reminders(s)).toHaveLength(1);
  });

  it('is switched off and on again in Settings, and the switch is kept on the device', async () => {
    const s = await mount();
    fireEvent.click(screen.getByRole('button', { name: 'Settings' }));
    const toggle = () => screen.getByRole('switch', { name: 'Remind me when no timer is running' }) as HTMLInputElement;
    expect(toggle().checked).toBe(true);
    fireEvent.click(toggle());
    expect(toggle().checked).toBe(false);
    await advance(40 * MIN);
    expect(reminders(s)).toEqual([]);
    cleanup();

    const again = await mount();
    fireEvent.click(screen.getByRole('button', { name: 'Settings' }));
    expect(toggle().checked).toBe(false);
    fireEvent.click(toggle());
    await advance(16 * MIN);
    expect(reminders(again)).toHaveLength(1);
  });
});
