import { act, cleanup, render, screen } from '@testing-library/preact';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { ProgressScreen } from './ProgressScreen';

beforeEach(() => vi.useFakeTimers());
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

const action = { label: 'Sign out and use a different account', run: () => {} };

describe('ProgressScreen', () => {
  it('offers the secondary action only from 8 s on while no error is shown', () => {
    render(<ProgressScreen title="Loading your workspace" action={action} />);
    act(() => void vi.advanceTimersByTime(7000));
    expect(screen.queryByText(action.label)).toBeNull();
    expect(screen.getByText('7s elapsed')).toBeTruthy();
    act(() => void vi.advanceTimersByTime(1000));
    expect(screen.getByText(action.label)).toBeTruthy();
  });

  it('offers it at once with an error', () => {
    render(<ProgressScreen title="Couldn't load workspace" error="boom" action={{ ...action, label: 'Sign out and try again' }} />);
    expect(screen.getByText('Sign out and try again')).toBeTruthy();
    expect(screen.getByText('Just started')).toBeTruthy();
  });

  it('cycles the tips every 3.2 s and fills the bar by time without a checklist', () => {
    render(<ProgressScreen title="Starting Kelvo Time" />);
    const tip = () => document.querySelector('.progress-tip')?.textContent;
    expect(tip()).toBe('Tip · Your session stays on this device until you sign out.');
    act(() => void vi.advanceTimersByTime(3200));
    expect(tip()).toBe("Tip · Attendance and timers sync when you're back online.");
    act(() => void vi.advanceTimersByTime(3200));
    expect(tip()).toBe('Tip · Your session stays on this device until you sign out.');
    expect(screen.getByRole('progressbar').getAttribute('aria-valuenow')).toBe('44');
  });

  it('stops the sweep when no step is loading', () => {
    render(
      <ProgressScreen
        title="Couldn't load workspace"
        steps={[
          { label: 'Verifying session', status: 'done' },
          { label: 'Finding your workspace', status: 'error' },
        ]}
      />,
    );
    expect(screen.getByRole('progressbar').className).not.toContain('sweep');
    expect(screen.getByRole('status', { name: "Couldn't load workspace" })).toBeTruthy();
  });
});
