// After an idle stop: the note on the dashboard, its "Resume timer" (the
// desktop's resume-timer action too), through the timer panel's own start.
import { cleanup, fireEvent, screen } from '@testing-library/preact';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { ActionDesk, type ActionOutcome } from '../actions/action_desk';
import { ActionDeskContext } from '../actions/use_app_action';
import type { ActiveTimer } from '../services';
import { fakeServices, renderWith, settle, type ServiceOverrides } from '../test_support/fake_services';
import { readIdleStop, recordIdleStop, type IdleStop } from '../tracking/idle_stop';
import { Dashboard } from './Dashboard';

const projects = [{ id: 'p1', name: 'Website' }];
const tasks = [{ id: 't1', title: 'Landing page', project_id: 'p1', project_name: 'Website' }];
// 14:05 local time, whatever the zone the tests run in.
const stoppedAt = new Date(2026, 2, 2, 14, 5, 30).getTime();
const stop: IdleStop = {
  timerId: '41',
  taskId: '7',
  taskTitle: 'Build tray menu',
  projectName: 'Desktop Agent',
  note: 'tray icons',
  billable: false,
  workspace: 'acme',
  stoppedAt,
  awaySeconds: 10 * 60 + 20,
};
const NOTE = 'Your timer stopped at 14:05 after 10 minutes away.';
const other: ActiveTimer = { id: '42', task_title: 'Footer', project_name: 'Website', elapsed_seconds: 30 };

beforeEach(() => localStorage.clear());
afterEach(cleanup);

async function mount(overrides: ServiceOverrides = {}) {
  const fake = fakeServices({ api: { listMyProjects: vi.fn(async () => projects), listMyTasks: vi.fn(async () => tasks) } }, overrides);
  const reports: ActionOutcome[] = [];
  const desk = new ActionDesk(async (_action, outcome) => void reports.push(outcome));
  const onSignedOut = vi.fn();
  renderWith(
    fake.services,
    <ActionDeskContext.Provider value={desk}>
      <Dashboard onSignedOut={onSignedOut} onWorkspaceChanged={vi.fn()} />
    </ActionDeskContext.Provider>,
  );
  const turns = async () => {
    for (let turn = 0; turn < 6; turn++) await settle();
  };
  await turns();
  return { ...fake, reports, desk, turns, onSignedOut };
}

describe('the idle stop note', () => {
  it('says when and for how long in local time, names the task, and is named for assistive technology', async () => {
    recordIdleStop(stop);
    await mount();
    const note = screen.getByRole('note', { name: 'Timer stopped while you were away' });
    expect(note.textContent).toContain(NOTE);
    expect(note.textContent).toContain('Build tray menu');
    expect(screen.getByRole('button', { name: 'Resume timer' })).toBeTruthy();
    expect(screen.getByRole('button', { name: 'Dismiss: Timer stopped while you were away' })).toBeTruthy();
  });

  it('is not there without an idle stop, nor for another workspace', async () => {
    recordIdleStop({ ...stop, workspace: 'globex' });
    await mount();
    expect(screen.queryByText(/Your timer stopped/)).toBeNull();
    expect(screen.queryByRole('button', { name: 'Resume timer' })).toBeNull();
  });

  it('"Resume timer" starts the same task with the same note and billable choice, then goes away', async () => {
    recordIdleStop(stop);
    let timer: ActiveTimer | null = null;
    const fake = await mount({ api: { getActiveTimer: vi.fn(async () => timer) } });
    vi.mocked(fake.services.api.startTimer).mockImplementation(async () => {
      timer = { id: '43', task_id: 7, task_title: 'Build tray menu', project_name: 'Desktop Agent', elapsed_seconds: 0 };
    });
    fireEvent.click(screen.getByRole('button', { name: 'Resume timer' }));
    await fake.turns();
    expect(fake.services.api.startTimer).toHaveBeenCalledWith('7', 'tray icons', false);
    expect(fake.notices).toEqual(['Timer started']);
    expect(screen.queryByText(NOTE)).toBeNull();
    expect(readIdleStop('acme')).toBeNull();
  });

  it('a refused start shows on the card as the start button’s would, and the note stays', async () => {
    recordIdleStop(stop);
    const fake = await mount({ api: { startTimer: vi.fn(async () => Promise.reject(new Error('Task not found'))) } });
    fireEvent.click(screen.getByRole('button', { name: 'Resume timer' }));
    await fake.turns();
    expect(screen.getByRole('alert').textContent).toContain('Task not found');
    expect(screen.getByText(NOTE)).toBeTruthy();
  });

  it('goes away when dismissed', async () => {
    recordIdleStop(stop);
    await mount();
    fireEvent.click(screen.getByRole('button', { name: 'Dismiss: Timer stopped while you were away' }));
    expect(screen.queryByText(NOTE)).toBeNull();
    expect(readIdleStop('acme')).toBeNull();
  });

  it('stays while the status still shows the stopped timer, and goes when any other timer runs', async () => {
    recordIdleStop(stop);
    // The service gives ids as numbers.
    await mount({ api: { getActiveTimer: vi.fn(async () => ({ ...other, id: 41 as unknown as string })) } });
    expect(readIdleStop('acme')).not.toBeNull();
    cleanup();
    await mount({ api: { getActiveTimer: vi.fn(async () => other) } });
    expect(readIdleStop('acme')).toBeNull();
  });

  it('goes away at sign-out', async () => {
    recordIdleStop(stop);
    const fake = await mount();
    fireEvent.click(screen.getByRole('button', { name: 'Sign out' }));
    fireEvent.click(screen.getAllByRole('button', { name: 'Sign out' }).at(-1)!);
    await fake.turns();
    expect(fake.onSignedOut).toHaveBeenCalled();
    expect(readIdleStop('acme')).toBeNull();
  });
});

describe('resume-timer (the idle notification’s button)', () => {
  it('never stops a running timer and says which one runs', async () => {
    recordIdleStop(stop);
    const fake = await mount({ api: { getActiveTimer: vi.fn(async () => other) } });
    fake.desk.receive(['resume-timer']);
    await fake.turns();
    expect(fake.reports).toEqual([{ done: 'Timer already running — Footer' }]);
    expect(fake.services.queue.stopTimer).not.toHaveBeenCalled();
    expect(fake.services.api.startTimer).not.toHaveBeenCalled();
  });

  it('resumes as the note’s button does and says so', async () => {
    recordIdleStop(stop);
    const fake = await mount();
    fake.desk.receive(['resume-timer']);
    await fake.turns();
    expect(fake.services.api.startTimer).toHaveBeenCalledWith('7', 'tray icons', false);
    expect(fake.reports).toEqual([{ done: 'Timer started — Build tray menu' }]);
  });

  it('refuses when nothing was stopped for idleness', async () => {
    const fake = await mount();
    fake.desk.receive(['resume-timer']);
    await fake.turns();
    expect(fake.reports).toEqual([{ refused: { title: 'Nothing to resume', message: 'No timer was stopped while you were away.' } }]);
    expect(fake.services.api.startTimer).not.toHaveBeenCalled();
  });
});
