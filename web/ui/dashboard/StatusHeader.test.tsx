import { cleanup, render } from '@testing-library/preact';
import { afterEach, describe, expect, it } from 'vitest';
import { StatusHeader } from './StatusHeader';

afterEach(cleanup);

const header = (totalMinutes: number) => (
  <StatusHeader totalMinutes={totalMinutes} online punchedIn timerRunning pending={0} />
);

describe("today's total", () => {
  it('shows a changed total as a new text node, the old one left as it was', () => {
    const { container, rerender } = render(header(59));
    const total = container.querySelector('.status-header__total')!;
    const first = total.firstChild;
    expect(total.textContent).toBe('59m');
    rerender(header(61));
    expect(total.childNodes).toHaveLength(1);
    expect(total.textContent).toBe('1h 1m');
    expect(total.firstChild).not.toBe(first);
    expect((first as Text).data).toBe('59m');
  });
});
