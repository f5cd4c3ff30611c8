import { act, cleanup, fireEvent, screen } from '@testing-library/preact';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { fakeServices, renderWith, settle } from '../test_support/fake_services';
import { TimerPanel } from './TimerPanel';
import { readRecentTasks, recentTasksKey } from './recent_tasks';

const projects = [
  { id: 'p1', name: 'Website' },
  { id: 'p2', name: 'Empty project' },
];
const tasks = [
  { id: 't1', title: 'Landing page', project_id: 'p1', project_name: 'Website' },
  { id: 't2', title: 'Footer', project_id: 'p1', project_name: 'Website' },
];

function setup(clientBilling = false) {
  const fake = fakeServices({
    api: {
      listMyProjects: vi.fn(async () => projects),
      listMyTasks: vi.fn(async () => tasks),
    },
  });
  const poll = vi.fn(async () => {});
  renderWith(fake.services, <TimerPanel allowed timer={null} clientBilling={clientBilling} poll={poll} />);
  return { ...fake, poll };
}

const trigger = (name: string) => screen.getByRole('button', { name }) as HTMLButtonElement;
const startButton = () => screen.getByRole('button', { name: 'Start timer' }) as HTMLButtonElement;

beforeEach(() => localStorage.clear());
afterEach(cleanup);

describe('TimerPanel start form', () => {
  it('chooses the first project and its first task once the lists arrive', async () => {
    setup();
    expect(trigger('Project').textContent).toContain('Loading projects…');
    await settle();
    expect(trigger('Project').textContent).toContain('Website');
    expect(trigger('Task').textContent).toContain('Landing page');
    expect(startButton().disabled).toBe(false);
  });

  it('a project without tasks disables the task select and the start button', async () => {
    setup();
    await settle();
    fireEvent.click(trigger('Project'));
    fireEvent.click(screen.getByRole('option', { name: 'Empty project' }));
    expect(trigger('Task').textContent).toContain('No assigned tasks in this project');
    expect(trigger('Task').disabled).toBe(true);
    expect(startButton().disabled).toBe(true);
  });

  it('starts billable without client billing, records the task and announces it', async () => {
    const { services, notices, poll } = setup();
    await settle();
    expect(screen.queryByRole('switch')).toBeNull();
    fireEvent.input(screen.getByPlaceholderText('What are you working on?'), { target: { value: ' review ' } });
    fireEvent.click(startButton());
    await settle();
    expect(services.api.startTimer).toHaveBeenCalledWith('t1', ' review ', true);
    expect(notices).toEqual(['Timer started']);
    expect(poll).toHaveBeenCalled();
    expect(readRecentTasks('acme').map((t) => t.id)).toEqual(['t1']);
    expect(screen.getByRole('button', { name: /Landing page/ })).toBeTruthy();
  });

  it('sends the switch state with client billing', async () => {
    const { services } = setup(true);
    await settle();
    fireEvent.click(screen.getByRole('switch', { name: 'Billable' }));
    fireEvent.click(startButton());
    await settle();
    expect(services.api.startTimer).toHaveBeenCalledWith('t1', '', false);
  });

  it('starts from a recent-task button with that entry and moves it to the front', async () => {
    localStorage.setItem(
      recentTasksKey('acme'),
      JSON.stringify([
        { id: 't2', title: 'Footer', project_name: 'Website', started_at: '2024-01-01T00:00:00.000Z' },
        { id: 'old', title: 'Archived task', project_name: 'Gone', started_at: '2024-01-01T00:00:00.000Z' },
      ]),
    );
    const { services } = setup();
    await settle();
    fireEvent.click(screen.getByRole('button', { name: /Archived task/ }));
    await settle();
    expect(services.api.startTimer).toHaveBeenCalledWith('old', '', true);
    const recent = readRecentTasks('acme');
    expect(recent.map((t) => t.id)).toEqual(['old', 't2']);
    expect(recent[0].started_at).not.toBe('2024-01-01T00:00:00.000Z');
  });

  it('shows the start failure and keeps the form', async () => {
    const { services } = setup();
    services.api.startTimer = vi.fn(async () => Promise.reject('bridge refused'));
    await settle();
    fireEvent.click(startButton());
    await settle();
    expect(screen.getByRole('alert').textContent).toContain('Start failed');
    expect(startButton()).toBeTruthy();
  });

  it('shows a failed list load where the selects are, and loads again on request', async () => {
    const listMyProjects = vi.fn().mockRejectedValueOnce('x').mockResolvedValue(projects);
    const fake = fakeServices({ api: { listMyProjects, listMyTasks: vi.fn(async () => tasks) } });
    renderWith(fake.services, <TimerPanel allowed timer={null} clientBilling={false} poll={async () => {}} />);
    await settle();
    const field = screen.getByRole('alert').closest('.field');
    expect(field?.textContent).toContain('Failed to load projects and tasks');
    expect(screen.queryByRole('button', { name: 'Project' })).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: 'Try again' }));
    await settle();
    expect(screen.queryByRole('alert')).toBeNull();
    expect(trigger('Task').textContent).toContain('Landing page');
    expect(startButton().disabled).toBe(false);
  });

  it('says so when the workspace has no projects for the user', async () => {
    const fake = fakeServices();
    renderWith(fake.services, <TimerPanel allowed timer={null} clientBilling={false} poll={async () => {}} />);
    await settle();
    expect(screen.getByText('No projects are assigned to you in this workspace.')).toBeTruthy();
    expect(startButton().disabled).toBe(true);
  });

  it('offers only the recent tasks of the current workspace', async () => {
    const entry = (id: string, title: string) => ({ id, title, project_name: 'P', started_at: '2024-01-01T00:00:00.000Z' });
    localStorage.setItem(recentTasksKey('globex'), JSON.stringify([entry('g1', 'Globex task')]));
    localStorage.setItem(recentTasksKey('acme'), JSON.stringify([entry('a1', 'Acme task')]));
    setup();
    await settle();
    expect(screen.getByRole('button', { name: /Acme task/ })).toBeTruthy();
    expect(screen.queryByRole('button', { name: /Globex task/ })).toBeNull();
    fireEvent.click(startButton());
    await settle();
    expect(readRecentTasks('acme').map((t) => t.id)).toEqual(['t1', 'a1']);
    expect(readRecentTasks('globex').map((t) => t.id)).toEqual(['g1']);
  });
});

describe('TimerPanel running timer', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it('counts on from the record and stops with its id', async () => {
    const { services, notices } = fakeServices();
    const timer = { id: 'e9', task_title: 'Landing page', project_name: 'Website', note: 'hero', elapsed_seconds: 3598 };
    renderWith(services, <TimerPanel allowed timer={timer} clientBilling={false} poll={async () => {}} />);
    expect(screen.getByText('59:58')).toBeTruthy();
    act(() => void vi.advanceTimersByTime(2000));
    expect(screen.getByText('1:00:00')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Stop timer' }));
    await act(async () => void (await vi.advanceTimersByTimeAsync(0)));
    expect(services.queue.stopTimer).toHaveBeenCalledWith('e9');
    expect(notices).toEqual(['Timer stopped']);
  });

  it('shows only the disabled text when time tracking is off', () => {
    const { services } = fakeServices();
    renderWith(services, <TimerPanel allowed={false} timer={null} clientBilling={false} poll={async () => {}} />);
    expect(screen.getByText('Desktop time tracking is disabled for your workspace.')).toBeTruthy();
    expect(screen.queryByRole('button', { name: 'Collapse to compact timer bar' })).toBeNull();
    expect(services.api.listMyProjects).not.toHaveBeenCalled();
  });
});

describe('TimerPanel selects inside the start form', () => {
  it('Enter in a search box without a match starts nothing', async () => {
    const { services } = setup();
    await settle();
    fireEvent.click(trigger('Task'));
    const search = screen.getByPlaceholderText('Search tasks…');
    fireEvent.input(search, { target: { value: 'no such task' } });
    // What the browser does with an unprevented Enter in a form's text field.
    const enter = new KeyboardEvent('keydown', { key: 'Enter', bubbles: true, cancelable: true });
    search.dispatchEvent(enter);
    if (!enter.defaultPrevented) (search as HTMLInputElement).form?.requestSubmit();
    await settle();
    expect(services.api.startTimer).not.toHaveBeenCalled();
    expect(screen.getByText('No matching tasks')).toBeTruthy();
  });
});
