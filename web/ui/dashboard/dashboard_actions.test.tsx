// The desktop's actions on the dashboard: each presses its button's code, with
// the button's checks; the outcome is what the user is told.
import { cleanup, screen } from '@testing-library/preact';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { ActionDesk, type ActionOutcome, type AppAction } from '../actions/action_desk';
import { ActionDeskContext } from '../actions/use_app_action';
import { fakeServices, fakeWindows, makeProfile, renderWith, settle, type ServiceOverrides } from '../test_support/fake_services';
import { WindowSwitcher } from '../mini_timer_switch';
import { Dashboard } from './Dashboard';
import { recentTasksKey } from './recent_tasks';

const projects = [{ id: 'p1', name: 'Website' }];
const tasks = [
  { id: 't1', title: 'Landing page', project_id: 'p1', project_name: 'Website' },
  { id: 't2', title: 'Footer', project_id: 'p1', project_name: 'Website' },
];
const running = { id: 'e1', task_title: 'Landing page', project_name: 'Website', elapsed_seconds: 72 * 60 };
const described = (raw: string) => fakeServices().services.errors.describeError(raw);

beforeEach(() => localStorage.clear());
afterEach(cleanup);

function mount(overrides: ServiceOverrides = {}) {
  const fake = fakeServices({
    api: {
      listMyProjects: vi.fn(async () => projects),
      listMyTasks: vi.fn(async () => tasks),
    },
  }, overrides);
  const reports: ActionOutcome[] = [];
  const desk = new ActionDesk(async (_action, outcome) => void reports.push(outcome));
  renderWith(
    fake.services,
    <ActionDeskContext.Provider value={desk}>
      <Dashboard onSignedOut={vi.fn()} onWorkspaceChanged={vi.fn()} />
    </ActionDeskContext.Provider>,
  );
  const act = async (...actions: AppAction[]) => {
    for (const action of actions) {
      desk.receive([action]);
      // The status poll, the task lists and the action's own calls each take a turn or two.
      for (let turn = 0; turn < 6; turn++) await settle();
    }
    return reports;
  };
  return { ...fake, act, reports, desk };
}

const punchedIn = (value: boolean) => ({ api: { getAttendanceToday: vi.fn(async () => ({ is_punched_in: value })) } });

describe('punch actions', () => {
  it.each([
    ['punch-in-office', false, 'online', ['in', 'office'], { done: 'Punched in (office)' }, ['Punched in · Office']],
    ['punch-in-wfh', false, 'online', ['in', 'wfh'], { done: 'Punched in (WFH)' }, ['Punched in · WFH']],
    ['punch-out', true, 'online', ['out', 'office'], { done: 'Punched out' }, ['Punched out']],
    ['punch-in-office', false, 'queued', ['in', 'office'],
      { done: 'Punch in queued — it syncs when Norrel is reachable again.' }, []],
    ['punch-in-wfh', true, 'online', null, { refused: described('Already punched in') }, []],
    ['punch-out', false, 'online', null, { refused: described('Not punched in') }, []],
  ] as const)('%s (punched in %s, %s)', async (action, isIn, outcome, call, report, notices) => {
    const fake = mount({ ...punchedIn(isIn), queue: { punchAttendance: vi.fn(async () => outcome) } });
    expect(await fake.act(action)).toEqual([report]);
    if (call) expect(fake.services.queue.punchAttendance).toHaveBeenCalledWith(...call);
    else expect(fake.services.queue.punchAttendance).not.toHaveBeenCalled();
    expect(fake.notices).toEqual(notices);
  });

  it('counts a queued punch out: a second one is refused as the disabled button would be', async () => {
    const fake = mount({ ...punchedIn(true), queue: { punchAttendance: vi.fn(async () => 'queued' as const) } });
    expect(await fake.act('punch-out', 'punch-out')).toEqual([
      { done: 'Punch out queued — it syncs when Norrel is reachable again.' },
      { refused: described('Not punched in') },
    ]);
    expect(fake.services.queue.punchAttendance).toHaveBeenCalledTimes(1);
  });

  it('says a failed punch and shows it on the card', async () => {
    const fake = mount({ queue: { punchAttendance: vi.fn(async () => Promise.reject(new Error('Server error (502)'))) } });
    expect(await fake.act('punch-in-office')).toEqual([{ failed: described('Server error (502)') }]);
    expect(screen.getByRole('alert').textContent).toContain('Norrel had a problem processing that request.');
  });

  it('refuses punches and the timer when the workspace turned them off', async () => {
    const profile = makeProfile();
    profile.desktop_agent = { ...profile.desktop_agent, attendanceFromDesktop: false, timeTrackingFromDesktop: false };
    const fake = mount({ api: { getMe: vi.fn(async () => profile) } });
    expect(await fake.act('punch-in-office', 'toggle-timer', 'start-timer', 'show-mini-timer')).toEqual([
      { refused: { title: 'Attendance unavailable', message: 'Desktop attendance is turned off for your workspace.' } },
      { refused: { title: 'Timer unavailable', message: 'Desktop time tracking is turned off for your workspace.' } },
      { refused: { title: 'Timer unavailable', message: 'Desktop time tracking is turned off for your workspace.' } },
      { refused: { title: 'Timer unavailable', message: 'Desktop time tracking is turned off for your workspace.' } },
    ]);
    expect(fake.services.queue.punchAttendance).not.toHaveBeenCalled();
  });
});

describe('toggle-timer', () => {
  it('starts the form’s choice once the lists have loaded, when no task was started before', async () => {
    let answer!: (value: typeof tasks) => void;
    const fake = mount({ api: { listMyTasks: vi.fn(() => new Promise<typeof tasks>((resolve) => (answer = resolve))) } });
    expect(await fake.act('toggle-timer')).toEqual([]);
    answer(tasks);
    await settle();
    await settle();
    expect(fake.reports).toEqual([{ done: 'Timer started — Landing page' }]);
    expect(fake.services.api.startTimer).toHaveBeenCalledWith('t1', '', true);
    expect(fake.notices).toEqual(['Timer started']);
  });

  // start-timer, the reminder's button, starts the same.
  it.each(['toggle-timer', 'start-timer'] as const)(
    '%s starts the most recent task of this workspace before the form’s choice',
    async (action) => {
      localStorage.setItem(
        recentTasksKey('acme'),
        JSON.stringify([{ id: 't2', title: 'Footer', project_name: 'Website', started_at: '2024-01-01T00:00:00.000Z' }]),
      );
      const fake = mount();
      expect(await fake.act(action)).toEqual([{ done: 'Timer started — Footer' }]);
      expect(fake.services.api.startTimer).toHaveBeenCalledWith('t2', '', true);
    },
  );

  it('stops the running timer and says for how long, as the day’s total reads', async () => {
    const fake = mount({ api: { getActiveTimer: vi.fn(async () => running) } });
    expect(await fake.act('toggle-timer')).toEqual([{ done: 'Timer stopped — 1h 12m' }]);
    expect(fake.services.queue.stopTimer).toHaveBeenCalledWith('e1');
  });

  it('queues the stop offline once, and says so again when asked again', async () => {
    const stopTimer = vi.fn(async () => 'queued' as const);
    // The outbox holds the stop once it was queued.
    const isStopQueued = vi.fn(async () => stopTimer.mock.calls.length > 0);
    const fake = mount({ api: { getActiveTimer: vi.fn(async () => running) }, queue: { stopTimer, isStopQueued } });
    const queued = { done: 'Stop queued — it syncs when Norrel is reachable again.' };
    expect(await fake.act('toggle-timer', 'toggle-timer')).toEqual([queued, queued]);
    expect(fake.services.queue.stopTimer).toHaveBeenCalledTimes(1);
  });

  // The desktop shortcut pressed twice in quick succession: the second press
  // waits for the dashboard to know the timer the first one started.
  it('a toggle right after a start stops the timer it started, not a second one', async () => {
    let started = false;
    const fake = mount({
      api: {
        startTimer: vi.fn(async () => void (started = true)),
        getActiveTimer: vi.fn(async () => {
          await new Promise((resolve) => setTimeout(resolve, 20));
          return started ? running : null;
        }),
      },
    });
    await settle();
    fake.desk.receive(['toggle-timer', 'toggle-timer']);
    for (let turn = 0; turn < 40 && fake.reports.length < 2; turn++) {
      await new Promise((resolve) => setTimeout(resolve, 10));
      await settle();
    }
    expect(fake.reports).toEqual([{ done: 'Timer started — Landing page' }, { done: 'Timer stopped — 1h 12m' }]);
    expect(fake.services.api.startTimer).toHaveBeenCalledTimes(1);
    expect(fake.services.queue.stopTimer).toHaveBeenCalledWith('e1');
  });

  it('refuses when there is no task to start', async () => {
    const fake = mount({ api: { listMyProjects: vi.fn(async () => []), listMyTasks: vi.fn(async () => []) } });
    expect(await fake.act('toggle-timer')).toEqual([
      { refused: { title: 'No task to start', message: 'Choose a task in Kelvo Time first.' } },
    ]);
    expect(fake.services.api.startTimer).not.toHaveBeenCalled();
  });
});

describe('start-timer (the reminder’s button)', () => {
  it('stops nothing when a timer got started meanwhile, and says which one runs', async () => {
    const fake = mount({ api: { getActiveTimer: vi.fn(async () => running) } });
    expect(await fake.act('start-timer')).toEqual([{ done: 'Timer already running — Landing page' }]);
    expect(fake.services.queue.stopTimer).not.toHaveBeenCalled();
    expect(fake.services.api.startTimer).not.toHaveBeenCalled();
  });
});

describe('the dashboard around the cards', () => {
  it('shows the mini timer through the collapse control’s switcher', async () => {
    const windows = fakeWindows();
    const switcher = new WindowSwitcher({
      windows: windows.ops,
      publishError: vi.fn(),
      friendlyMessage: (raw) => raw,
      pageUrl: () => ({ origin: 'kelvo-app://localhost', pathname: '/' }),
    });
    const fake = mount({ windows: { switcher } });
    expect(await fake.act('show-mini-timer', 'show-mini-timer')).toEqual([{ done: null }, { done: null }]);
    expect(windows.windows.get('mini-timer')?.visible).toBe(true);
    expect(windows.windows.get('main')?.visible).toBe(false);
    expect(windows.calls.filter((c) => c.startsWith('create'))).toEqual(['create mini-timer']);
  });

  // Settings (and what is shared, reached from it) has none of the buttons:
  // an action brings the dashboard back and is carried out there, not held
  // until the person presses Back.
  it.each([[['Settings']], [['Settings', 'What Kelvo Time shares']]])(
    'carries an action out from a screen in the dashboard’s place (%j)',
    async (path) => {
      const fake = mount();
      for (const name of path) {
        (await screen.findByRole('button', { name })).click();
        await settle();
      }
      expect(screen.queryByRole('button', { name: 'Start timer' })).toBeNull();
      expect(await fake.act('punch-in-office', 'toggle-timer')).toEqual([
        { done: 'Punched in (office)' },
        { done: 'Timer started — Landing page' },
      ]);
      expect(fake.services.api.startTimer).toHaveBeenCalledWith('t1', '', true);
      expect(screen.getByRole('button', { name: 'Settings' })).toBeTruthy();
    },
  );

  it('refuses with the failure when the profile did not load', async () => {
    const fake = mount({ api: { getMe: vi.fn(async () => Promise.reject(new Error('Invalid or expired token'))) } });
    expect(await fake.act('punch-in-office')).toEqual([{ refused: described('Invalid or expired token') }]);
  });
});
