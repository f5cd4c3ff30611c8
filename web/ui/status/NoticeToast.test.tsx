import { act, cleanup, screen } from '@testing-library/preact';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { fakeServices, renderWith } from '../test_support/fake_services';
import { NoticeToast } from './NoticeToast';

beforeEach(() => vi.useFakeTimers());
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

describe('NoticeToast', () => {
  it('clears 5 s after a notice arrives', () => {
    const { services } = fakeServices();
    renderWith(services, <NoticeToast />);
    act(() => services.notices.publish('Timer started'));
    act(() => void vi.advanceTimersByTime(4999));
    expect(screen.getByRole('status').textContent).toBe('Timer started');
    act(() => void vi.advanceTimersByTime(1));
    expect(screen.queryByRole('status')).toBeNull();
  });

  it('lets a second notice replace the first and vanish when the first one runs out', () => {
    const { services } = fakeServices();
    renderWith(services, <NoticeToast />);
    act(() => services.notices.publish('Offline — action queued for sync.'));
    act(() => void vi.advanceTimersByTime(2000));
    act(() => services.notices.publish('Timer stopped'));
    expect(screen.getByRole('status').textContent).toBe('Timer stopped');
    act(() => void vi.advanceTimersByTime(3000));
    expect(screen.queryByRole('status')).toBeNull();
  });

  it('shows error notices as alerts', () => {
    const { services } = fakeServices();
    renderWith(services, <NoticeToast />);
    act(() => services.notices.publish('Sync conflict — punch was already recorded.', 'error'));
    expect(screen.getByRole('alert').className).toContain('notice-toast--error');
  });
});
