import { describe, expect, it } from 'vitest';
import { ApiClient } from '../api_client';
import { scriptedTransport, type ScriptedAnswer } from '../test_support/scripted_transport';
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

type Polled = keyof PollResults;
const PATHS: Record<Polled, string> = { me: '/me', timer: '/timers/active', attendance: '/attendance/today', todaySummary: '/timers/today-summary' };

/** One poll's results as the API client reads `answers` (by polled value; a good record where none is given). */
async function polled(answers: Partial<Record<Polled, ScriptedAnswer>>): Promise<PollResults> {
  const good: Record<Polled, ScriptedAnswer> = {
    me: { status: 200, body: makeProfile() },
    timer: { status: 200, body: { timer: null } },
    attendance: { status: 200, body: { is_punched_in: false } },
    todaySummary: { status: 200, body: { total_minutes: 45 } },
  };
  const byPath = new Map((Object.keys(PATHS) as Polled[]).map((key) => [PATHS[key], answers[key] ?? good[key]]));
  const api = new ApiClient({ transport: scriptedTransport((path) => byPath.get(path)!) });
  const [me, timer, attendance, todaySummary] = await Promise.allSettled([
    api.getMe(),
    api.getActiveTimer(),
    api.getAttendanceToday(),
    api.getTodaySummary(),
  ]);
  return { me, timer, attendance, todaySummary };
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
    ['an array as the timer', { timer: { status: 200, body: { timer: [1] } } }],
    ['a timer without an id', { timer: { status: 200, body: { timer: { task_title: 'T', elapsed_seconds: 5 } } } }],
    ['a timer with a text clock', { timer: { status: 200, body: { timer: { ...timer, id: 'e2', elapsed_seconds: '5' } } } }],
    ['"yes" as the punched-in flag', { attendance: { status: 200, body: { is_punched_in: 'yes' } } }],
    ['attendance as a number', { attendance: { status: 200, body: 7 } }],
    ['an object as the total', { todaySummary: { status: 200, body: { total_minutes: {} } } }],
  ] as const)('keeps the old value when the answer is not the record (%s)', async (_case, override) => {
    const good = {
      timer: { status: 200, body: { timer } },
      attendance: { status: 200, body: { is_punched_in: true } },
      todaySummary: { status: 200, body: { total_minutes: 30 } },
    };
    const next = mergePoll(loaded, await polled({ ...good, ...override }));
    expect(next.timer).toEqual(timer);
    expect(next.attendance).toEqual({ is_punched_in: true });
    expect(next.todaySummary).toEqual({ total_minutes: 30 });
  });

  it.each<[string, ScriptedAnswer]>([
    ['a 204 (no body)', { status: 204 }],
    ['a profile without its policy', { status: 200, body: (() => {
      const { desktop_agent: _dropped, ...rest } = makeProfile();
      return rest;
    })() }],
    ['a policy without idle detection', { status: 200, body: { ...makeProfile(), desktop_agent: { ...makeProfile().desktop_agent, idleDetection: null } } }],
    ['a profile without a workspace', { status: 200, body: { ...makeProfile(), workspace: null } }],
    ['a text', { status: 200, body: 'maintenance' }],
  ])('keeps the last good profile after %s, as after a failed request', async (_case, answer) => {
    const next = mergePoll(loaded, await polled({ me: answer }));
    expect(next.me).toBe(loaded.me);
    expect(next.error).toBeNull();
    expect(mergePoll(INITIAL_POLL, await polled({ me: answer }))).toMatchObject({ me: null, error: 'Failed to load status' });
  });

  it('counts a poll as an update only when a record arrived', async () => {
    const allFailed = results({
      me: failed('a'),
      timer: failed('b'),
      attendance: failed('c'),
      todaySummary: failed('d'),
    });
    expect(mergePoll(loaded, allFailed).updates).toBe(1);
    expect(mergePoll(loaded, results({ me: failed('a') })).updates).toBe(2);
    const onlyGarbage = await polled({
      me: { status: 503 },
      timer: { status: 503 },
      todaySummary: { status: 503 },
      attendance: { status: 200, body: { is_punched_in: 'yes' } },
    });
    expect(mergePoll(loaded, onlyGarbage).updates).toBe(1);
  });
});
