import { describe, expect, it } from 'vitest';
import { makeProfile } from '../test_support/profile';
import { INITIAL_POLL, type PollState } from './poll_state';
import { mergePoll, type PollResults } from './status_poll';

const ok = <T>(value: T): PromiseSettledResult<T> => ({ status: 'fulfilled', value });
const failed = (reason: unknown): PromiseSettledResult<never> => ({ status: 'rejected', reason });

const timer = { id: 'e1', task_title: 'Task', project_name: 'P', elapsed_seconds: 60 };
const loaded: PollState = {
  ...INITIAL_POLL,
  me: makeProfile(),
  timer,
  attendance: { is_punched_in: true },
  todaySummary: { total_minutes: 30 },
  loading: false,
  updates: 1,
};

function results(overrides: Partial<PollResults> = {}): PollResults {
  return {
    me: ok(makeProfile()),
    timer: ok(null),
    attendance: ok({ is_punched_in: false }),
    todaySummary: ok({ total_minutes: 45 }),
    ...overrides,
  };
}

describe('mergePoll', () => {
  it('keeps the old value of each failed request and takes the others', () => {
    const next = mergePoll(loaded, results({ timer: failed(new Error('network')), todaySummary: failed('x') }));
    expect(next.timer).toBe(timer);
    expect(next.todaySummary).toEqual({ total_minutes: 30 });
    expect(next.attendance).toEqual({ is_punched_in: false });
    expect(next.error).toBeNull();
  });

  it('clears the timer when a successful answer says none runs', () => {
    expect(mergePoll(loaded, results()).timer).toBeNull();
  });

  it('shows nothing for a failed profile request once a profile is held', () => {
    const next = mergePoll(loaded, results({ me: failed(new Error('boom')) }));
    expect(next.me).toBe(loaded.me);
    expect(next.error).toBeNull();
  });

  it.each([
    [new Error('Employee not found'), 'Employee not found'],
    ['rejected native text', 'Failed to load status'],
    [new Error(''), 'Failed to load status'],
  ])('reports a failed first profile request (%s)', (reason, text) => {
    const next = mergePoll(INITIAL_POLL, results({ me: failed(reason) }));
    expect(next).toMatchObject({ me: null, loading: false, error: text });
  });

  it.each([
    ['an array as the timer', { timer: ok([1] as never) }],
    ['a timer without an id', { timer: ok({ task_title: 'T', elapsed_seconds: 5 } as never) }],
    ['a timer with a text clock', { timer: ok({ ...timer, id: 'e2', elapsed_seconds: '5' } as never) }],
    ['"yes" as the punched-in flag', { attendance: ok({ is_punched_in: 'yes' } as never) }],
    ['attendance as a number', { attendance: ok(7 as never) }],
    ['an object as the total', { todaySummary: ok({ total_minutes: {} } as never) }],
  ] as const)('keeps the old value when the answer is not the record (%s)', (_case, override) => {
    const good = { timer: ok(timer), attendance: ok({ is_punched_in: true }), todaySummary: ok({ total_minutes: 30 }) };
    const next = mergePoll(loaded, results({ ...good, ...override }));
    expect(next.timer).toBe(timer);
    expect(next.attendance).toEqual({ is_punched_in: true });
    expect(next.todaySummary).toEqual({ total_minutes: 30 });
  });

  it.each([
    ['a 204 (no body)', undefined],
    ['a profile without its policy', (() => {
      const { desktop_agent: _dropped, ...rest } = makeProfile();
      return rest;
    })()],
    ['a policy without idle detection', { ...makeProfile(), desktop_agent: { ...makeProfile().desktop_agent, idleDetection: null } }],
    ['a profile without a workspace', { ...makeProfile(), workspace: null }],
    ['a text', 'maintenance'],
  ])('keeps the last good profile after %s, as after a failed request', (_case, answer) => {
    const next = mergePoll(loaded, results({ me: ok(answer as never) }));
    expect(next.me).toBe(loaded.me);
    expect(next.error).toBeNull();
    expect(mergePoll(INITIAL_POLL, results({ me: ok(answer as never) }))).toMatchObject({ me: null, error: 'Failed to load status' });
  });

  it('takes a timer whose id is a number, as the API sends it', () => {
    const numbered = { ...timer, id: 12 as never };
    expect(mergePoll(INITIAL_POLL, results({ timer: ok(numbered) })).timer).toBe(numbered);
  });

  it('counts a poll as an update only when a record arrived', () => {
    const allFailed = results({
      me: failed('a'),
      timer: failed('b'),
      attendance: failed('c'),
      todaySummary: failed('d'),
    });
    expect(mergePoll(loaded, allFailed).updates).toBe(1);
    expect(mergePoll(loaded, results({ me: failed('a') })).updates).toBe(2);
    const onlyGarbage = { ...allFailed, attendance: ok({ is_punched_in: 'yes' } as never) };
    expect(mergePoll(loaded, onlyGarbage).updates).toBe(1);
  });
});
