import { act, cleanup, render, screen } from '@testing-library/preact';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { ElapsedText } from './components/ElapsedText';
import { StatusDot } from './components/StatusDot';
import { onSecond } from './second_ticker';
import type { ActiveTimer } from './services';
import { useElapsed } from './use_elapsed';

function setHidden(hidden: boolean) {
  Object.defineProperty(document, 'hidden', { value: hidden, configurable: true });
  document.dispatchEvent(new Event('visibilitychange'));
}

function Count({ timer }: { timer: ActiveTimer | null }) {
  return <p>{useElapsed(timer)}</p>;
}

const timer = (elapsed: number) => ({ id: 'e1', task_title: 'T', project_name: 'P', note: null, elapsed_seconds: elapsed }) as ActiveTimer;

beforeEach(() => {
  vi.useFakeTimers();
  setHidden(false);
});
afterEach(() => {
  cleanup();
  setHidden(false);
  vi.useRealTimers();
});

describe('the shared second beat', () => {
  it('drives every listener from one timer, pauses while hidden and says so when it resumes', () => {
    const calls: string[] = [];
    const offA = onSecond((resumed) => calls.push(`a${resumed ? '!' : ''}`));
    const offB = onSecond((resumed) => calls.push(`b${resumed ? '!' : ''}`));
    expect(vi.getTimerCount()).toBe(1);
    vi.advanceTimersByTime(2000);
    expect(calls).toEqual(['a', 'b', 'a', 'b']);

    setHidden(true);
    vi.advanceTimersByTime(60_000);
    expect(calls).toHaveLength(4);
    expect(vi.getTimerCount()).toBe(0);

    setHidden(false);
    expect(calls.slice(4)).toEqual(['a!', 'b!']);
    vi.advanceTimersByTime(1000);
    expect(calls.slice(6)).toEqual(['a', 'b']);

    offA();
    offB();
    expect(vi.getTimerCount()).toBe(0);
    setHidden(true);
    setHidden(false);
    expect(calls).toHaveLength(8);
  });

  it('starts hidden without a timer and begins when the page is shown', () => {
    setHidden(true);
    const calls: boolean[] = [];
    const off = onSecond((resumed) => calls.push(resumed));
    expect(vi.getTimerCount()).toBe(0);
    setHidden(false);
    vi.advanceTimersByTime(1000);
    expect(calls).toEqual([true, false]);
    off();
  });
});

describe('the elapsed count across a hidden spell', () => {
  it('counts a second a beat while shown and catches up from the clock when shown again', () => {
    render(<Count timer={timer(10)} />);
    act(() => void vi.advanceTimersByTime(3000));
    expect(screen.getByText('13')).toBeTruthy();
    act(() => setHidden(true));
    act(() => void vi.advanceTimersByTime(65_400));
    expect(screen.getByText('13')).toBeTruthy();
    act(() => setHidden(false));
    expect(screen.getByText('78')).toBeTruthy();
    act(() => void vi.advanceTimersByTime(1000));
    expect(screen.getByText('79')).toBeTruthy();
  });
});

describe('the running count on the page', () => {
  it('shows each second as a new text node in the same element, the count alone', () => {
    const { container } = render(
      <p>
        <ElapsedText timer={timer(59)} />
      </p>,
    );
    const p = container.querySelector('p')!;
    const first = p.firstChild;
    expect(p.textContent).toBe('0:59');
    act(() => void vi.advanceTimersByTime(1000));
    expect(p.childNodes).toHaveLength(1);
    expect(p.textContent).toBe('1:00');
    expect(p.firstChild).not.toBe(first);
    expect((first as Text).data).toBe('0:59');
  });
});

describe('the active status dot', () => {
  it('steps its pulse once a beat and only while active', () => {
    const { container, rerender } = render(<StatusDot tone="active" label="Timer" />);
    const dot = () => container.querySelector<HTMLElement>('.status-dot__dot')!;
    const seen = new Set<string>();
    for (let i = 0; i < 6; i++) {
      seen.add(dot().style.opacity);
      act(() => void vi.advanceTimersByTime(1000));
    }
    expect(seen.size).toBeGreaterThan(2);
    rerender(<StatusDot tone="idle" label="Timer" />);
    expect(dot().style.opacity).toBe('');
    expect(vi.getTimerCount()).toBe(0);
  });
});
