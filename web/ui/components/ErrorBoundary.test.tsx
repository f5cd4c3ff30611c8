import { cleanup, fireEvent, render, screen } from '@testing-library/preact';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { ErrorBoundary } from './ErrorBoundary';

afterEach(cleanup);

describe('ErrorBoundary', () => {
  it('shows the failure and "Try again" instead of a blank window, and renders anew on the press', () => {
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    let broken = true;
    function Profile() {
      // The fault this guards against: a profile whose policy is missing.
      const me = broken ? ({} as { desktop_agent: { activityTracking: { mode: string } } }) : { desktop_agent: { activityTracking: { mode: 'off' } } };
      return <p>Mode {me.desktop_agent.activityTracking.mode}</p>;
    }
    render(
      <ErrorBoundary>
        <Profile />
      </ErrorBoundary>,
    );
    expect(screen.getByRole('alert').textContent).toContain('Something went wrong');
    expect(screen.queryByText(/^Mode/)).toBeNull();
    broken = false;
    fireEvent.click(screen.getByRole('button', { name: 'Try again' }));
    expect(screen.getByText('Mode off')).toBeTruthy();
    expect(screen.queryByRole('alert')).toBeNull();
  });
});
