import { act, cleanup, render, screen } from '@testing-library/preact';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { IDLE_AVAILABILITY_CHECK_MS, IdleUnavailableNote } from './IdleUnavailableNote';

const LINE = "Idle detection isn't available on this desktop";

beforeEach(() => vi.useFakeTimers({ toFake: ['setInterval', 'clearInterval', 'Date'] }));
afterEach(() => {
  cleanup();
  setHidden(false);
  vi.useRealTimers();
});

function setHidden(hidden: boolean) {
  Object.defineProperty(document, 'hidden', { value: hidden, configurable: true });
  document.dispatchEvent(new Event('visibilitychange'));
}

async function settle() {
  await act(async () => {
    await Promise.resolve();
  });
}

describe('IdleUnavailableNote', () => {
  it('shows the one quiet line only while the agent cannot tell idle time', async () => {
    let available = false;
    const ask = vi.fn(async () => available);
    render(<IdleUnavailableNote available={ask} />);
    await settle();
    expect(screen.getByRole('note').textContent).toBe(LINE);

    // The desktop changed (a compositor with an idle source came up).
    available = true;
    await act(async () => {
      vi.advanceTimersByTime(IDLE_AVAILABILITY_CHECK_MS);
    });
    await settle();
    expect(screen.queryByText(LINE)).toBeNull();
    expect(ask).toHaveBeenCalledTimes(2);
  });

  it('shows nothing where idle time is known, or when the question fails', async () => {
    render(<IdleUnavailableNote available={async () => true} />);
    await settle();
    expect(screen.queryByText(LINE)).toBeNull();
    cleanup();
    render(<IdleUnavailableNote available={() => Promise.reject('no bridge')} />);
    await settle();
    expect(screen.queryByText(LINE)).toBeNull();
  });

  it('asks nothing while the page is hidden, and asks again when it is shown', async () => {
    const ask = vi.fn(async () => false);
    render(<IdleUnavailableNote available={ask} />);
    await settle();
    expect(ask).toHaveBeenCalledTimes(1);

    setHidden(true);
    await act(async () => {
      vi.advanceTimersByTime(3 * IDLE_AVAILABILITY_CHECK_MS);
    });
    expect(ask).toHaveBeenCalledTimes(1);

    await act(async () => setHidden(false));
    await settle();
    expect(ask).toHaveBeenCalledTimes(2);
    expect(screen.getByRole('note').textContent).toBe(LINE);
    await act(async () => {
      vi.advanceTimersByTime(IDLE_AVAILABILITY_CHECK_MS);
    });
    expect(ask).toHaveBeenCalledTimes(3);
  });
});
