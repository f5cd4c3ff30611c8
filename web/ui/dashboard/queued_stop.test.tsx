import { act, cleanup, fireEvent, screen } from '@testing-library/preact';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { fakeServices, renderWith } from '../test_support/fake_services';
import { TimerPanel } from './TimerPanel';
import { QUEUED_STOP_CHECK_MS } from './use_queued_stop';

const timer = { id: 'e9', task_title: 'Landing page', project_name: 'Website', elapsed_seconds: 60 };
const flush = () => act(async () => void (await vi.advanceTimersByTimeAsync(0)));
const stopButton = () => screen.getByRole('button', { name: /Stop timer|Stopping…/ }) as HTMLButtonElement;

beforeEach(() => vi.useFakeTimers());
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

describe('a timer stop queued offline', () => {
  /** The outbox as the panel sees it: a stop is stored when the queue says "queued". */
  function offlineServices() {
    const outbox = new Set<string>();
    const fake = fakeServices({
      queue: {
        stopTimer: vi.fn(async (id) => (outbox.add(String(id)), 'queued' as const)),
        isStopQueued: vi.fn(async (id: string) => outbox.has(id)),
      },
    });
    return { ...fake, outbox };
  }

  it('shows the timer as stopping until the queue delivers it; a second press queues nothing', async () => {
    const { services, outbox } = offlineServices();
    renderWith(services, <TimerPanel allowed timer={timer} clientBilling={false} poll={async () => {}} />);
    await flush();
    fireEvent.click(stopButton());
    await flush();
    expect(stopButton().textContent).toBe('Stopping…');
    expect(stopButton().disabled).toBe(true);
    expect(screen.getByText('Stop queued — it syncs when Norrel is reachable again.')).toBeTruthy();
    fireEvent.click(stopButton());
    await flush();
    expect(services.queue.stopTimer).toHaveBeenCalledTimes(1);

    // Delivered (or dropped by the replay): the button comes back for the timer the poll still shows.
    outbox.delete('e9');
    await act(async () => void (await vi.advanceTimersByTimeAsync(QUEUED_STOP_CHECK_MS)));
    expect(stopButton().textContent).toBe('Stop timer');
    expect(stopButton().disabled).toBe(false);
  });

  it('a dashboard built while the stop waits in the outbox shows it as stopping at once', async () => {
    const { services, outbox } = offlineServices();
    outbox.add('e9');
    renderWith(services, <TimerPanel allowed timer={timer} clientBilling={false} poll={async () => {}} />);
    await flush();
    expect(stopButton().textContent).toBe('Stopping…');
    expect(services.queue.isStopQueued).toHaveBeenCalledWith('e9');
  });

  it('a stop queued from the other window shows here as stopping', async () => {
    const { services, outbox } = offlineServices();
    renderWith(services, <TimerPanel allowed timer={timer} clientBilling={false} poll={async () => {}} />);
    await flush();
    expect(stopButton().textContent).toBe('Stop timer');
    // The mini timer's page stores the stop and tells the other pages over their shared channel.
    outbox.add('e9');
    const otherWindow = new BroadcastChannel('kelvo-outbox');
    otherWindow.postMessage(null);
    otherWindow.close();
    await vi.waitFor(async () => {
      await flush();
      expect(stopButton().textContent).toBe('Stopping…');
    });
    expect(stopButton().disabled).toBe(true);
  });
});
