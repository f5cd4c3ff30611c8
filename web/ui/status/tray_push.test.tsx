import { act, cleanup, render } from '@testing-library/preact';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { INITIAL_POLL, type PollState } from '../../core/sync/poll_state';
import { makeProfile } from '../test_support/fake_services';
import { useTrayText } from './tray_push';

afterEach(cleanup);

function Tray(props: { send: (text: string) => Promise<void>; status: PollState; online: boolean; pending: number }) {
  useTrayText({ desktop: { setTrayTooltip: props.send } }, props.status, props.online, props.pending);
  return null;
}

const polled = (updates: number, minutes: number): PollState => ({
  ...INITIAL_POLL,
  me: makeProfile(),
  attendance: { is_punched_in: true },
  todaySummary: { total_minutes: minutes },
  loading: false,
  updates,
});

describe('the tray text', () => {
  it('is sent when it changes, not again for polls and flags that leave it as it is', async () => {
    const send = vi.fn(async (_text: string) => {});
    const view = render(<Tray send={send} status={polled(1, 30)} online pending={0} />);
    view.rerender(<Tray send={send} status={polled(2, 30)} online pending={0} />);
    view.rerender(<Tray send={send} status={polled(3, 31)} online pending={0} />);
    view.rerender(<Tray send={send} status={polled(4, 31)} online={false} pending={0} />);
    view.rerender(<Tray send={send} status={polled(5, 31)} online={false} pending={0} />);
    await act(async () => {});
    expect(send.mock.calls.map(([text]) => text)).toEqual([
      'Kelvo · First · In · Today 30m',
      'Kelvo · First · In · Today 31m',
      'Kelvo · First · In · Today 31m · Offline',
    ]);
  });

  it('sends a text again at the next moment when sending it failed', async () => {
    const send = vi.fn().mockRejectedValueOnce('no tray').mockResolvedValue(undefined);
    const view = render(<Tray send={send} status={polled(1, 30)} online pending={0} />);
    await act(async () => {});
    view.rerender(<Tray send={send} status={polled(2, 30)} online pending={0} />);
    await act(async () => {});
    view.rerender(<Tray send={send} status={polled(3, 30)} online pending={0} />);
    await act(async () => {});
    expect(send).toHaveBeenCalledTimes(2);
    expect(send).toHaveBeenLastCalledWith('Kelvo · First · In · Today 30m');
  });
});
