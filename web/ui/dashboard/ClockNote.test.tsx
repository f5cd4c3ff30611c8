import { act, cleanup, fireEvent, screen } from '@testing-library/preact';
import { afterEach, describe, expect, it } from 'vitest';
import { fakeServices, renderWith } from '../test_support/fake_services';
import { ClockNote } from './ClockNote';

afterEach(cleanup);

describe('ClockNote', () => {
  it('shows the note measured before it mounted, hides it on dismiss, and shows a newer one', () => {
    const { services, clock } = fakeServices();
    clock.measured(3 * 3_600_000);
    renderWith(services, <ClockNote />);
    expect(screen.getByRole('note').textContent).toContain("Your computer's clock is off by about 3 hours.");
    fireEvent.click(screen.getByRole('button', { name: 'Dismiss the clock notice' }));
    expect(screen.queryByRole('note')).toBeNull();
    act(() => clock.measured(20 * 60_000));
    expect(screen.getByRole('note').textContent).toContain('about 20 minutes.');
  });
});
