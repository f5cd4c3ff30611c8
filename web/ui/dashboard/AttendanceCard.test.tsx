import { cleanup, fireEvent, render, screen } from '@testing-library/preact';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { fakeServices, renderWith, settle } from '../test_support/fake_services';
import { ServicesContext } from '../services';
import { AttendanceCard } from './AttendanceCard';

afterEach(cleanup);
const button = (name: string) => screen.getByRole('button', { name }) as HTMLButtonElement;

describe('AttendanceCard', () => {
  it.each([
    [false, { Office: false, WFH: false, 'Punch out': true }, 'Off clock'],
    [true, { Office: true, WFH: true, 'Punch out': false }, 'On clock'],
  ])('punched in = %s disables the right buttons', (punchedIn, disabled, badge) => {
    const { services } = fakeServices();
    renderWith(services, <AttendanceCard allowed punchedIn={punchedIn} poll={async () => {}} />);
    for (const [name, off] of Object.entries(disabled)) expect(button(name).disabled).toBe(off);
    expect(screen.getByText(badge)).toBeTruthy();
  });

  it.each([
    ['WFH', 'online', ['in', 'wfh'], ['Punched in · WFH']],
    ['Office', 'online', ['in', 'office'], ['Punched in · Office']],
    ['Office', 'queued', ['in', 'office'], []],
  ] as const)('%s (%s) punches and announces only online punches', async (name, outcome, args, notices) => {
    const fake = fakeServices({ queue: { punchAttendance: vi.fn(async () => outcome) } });
    const poll = vi.fn(async () => {});
    renderWith(fake.services, <AttendanceCard allowed punchedIn={false} poll={poll} />);
    fireEvent.click(button(name));
    await settle();
    expect(fake.services.queue.punchAttendance).toHaveBeenCalledWith(...args);
    expect(poll).toHaveBeenCalled();
    expect(fake.notices).toEqual(notices);
  });

  it('punches out with mode office and shows a described failure', async () => {
    const fake = fakeServices({ queue: { punchAttendance: vi.fn(async () => Promise.reject(new Error('Not punched in'))) } });
    renderWith(fake.services, <AttendanceCard allowed punchedIn poll={async () => {}} />);
    fireEvent.click(button('Punch out'));
    await settle();
    expect(fake.services.queue.punchAttendance).toHaveBeenCalledWith('out', 'office');
    expect(screen.getByRole('alert').textContent).toContain('Punch in before punching out.');
    fireEvent.click(button('Dismiss error'));
    expect(screen.queryByRole('alert')).toBeNull();
  });

  it('shows only the disabled text when attendance is off', () => {
    const { services } = fakeServices();
    renderWith(services, <AttendanceCard allowed={false} punchedIn={false} poll={async () => {}} />);
    expect(screen.getByText('Desktop attendance is disabled for your workspace.')).toBeTruthy();
    expect(screen.queryByRole('button', { name: 'Office' })).toBeNull();
  });

  it('counts a punch queued offline until the queue delivers it, so the user can punch the other way meanwhile', async () => {
    const fake = fakeServices({ queue: { punchAttendance: vi.fn(async () => 'queued' as const) } });
    const poll = vi.fn(async () => {});
    const card = (pending: number, punchedIn = true) => (
      <ServicesContext.Provider value={fake.services}>
        <AttendanceCard allowed punchedIn={punchedIn} poll={poll} pending={pending} />
      </ServicesContext.Provider>
    );
    const { rerender } = render(card(0));
    fireEvent.click(button('Punch out'));
    await settle();
    // The server still says "in"; the card says what the user did.
    expect(screen.getByText('Off clock')).toBeTruthy();
    expect(button('Office').disabled).toBe(false);
    expect(screen.getByText('Punch out queued — it syncs when Norrel is reachable again.')).toBeTruthy();

    // The count lags the enqueue: a 0 before the punch was counted changes nothing.
    rerender(card(0));
    expect(screen.getByText('Off clock')).toBeTruthy();
    rerender(card(1));
    expect(screen.getByText('Off clock')).toBeTruthy();

    // Delivered: the server's record stands again and is read at once.
    poll.mockClear();
    rerender(card(0));
    await settle();
    expect(screen.getByText('On clock')).toBeTruthy();
    expect(poll).toHaveBeenCalled();
    expect(screen.queryByText(/queued —/)).toBeNull();
  });

  it('drops the queued state as soon as the server reports the same', async () => {
    const fake = fakeServices({ queue: { punchAttendance: vi.fn(async () => 'queued' as const) } });
    const card = (punchedIn: boolean) => (
      <ServicesContext.Provider value={fake.services}>
        <AttendanceCard allowed punchedIn={punchedIn} poll={async () => {}} pending={1} />
      </ServicesContext.Provider>
    );
    const { rerender } = render(card(true));
    fireEvent.click(button('Punch out'));
    await settle();
    expect(screen.getByText('Off clock')).toBeTruthy();
    rerender(card(false));
    expect(screen.queryByText(/queued —/)).toBeNull();
    rerender(card(true));
    expect(screen.getByText('On clock')).toBeTruthy();
  });
});
