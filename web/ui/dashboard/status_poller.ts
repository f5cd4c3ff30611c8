// The dashboard's status: four requests in parallel every 30 s. A failed
// request keeps the value it would have replaced, so once a profile has
// loaded, failed polls leave the last good values on screen.
import { useCallback, useEffect, useRef, useState } from 'preact/hooks';
import {
  failureText,
  type ActiveTimer,
  type AttendanceToday,
  type MeProfile,
  type TodaySummary,
  type UiServices,
} from '../services';
import { every } from '../scheduler';

export const POLL_PERIOD_MS = 30_000;

export interface PollState {
  me: MeProfile | null;
  timer: ActiveTimer | null;
  attendance: AttendanceToday | null;
  todaySummary: TodaySummary | null;
  loading: boolean;
  error: string | null;
  /** Grows with every poll that brought at least one new record. */
  updates: number;
}

export interface PollResults {
  me: PromiseSettledResult<MeProfile>;
  timer: PromiseSettledResult<ActiveTimer | null>;
  attendance: PromiseSettledResult<AttendanceToday>;
  todaySummary: PromiseSettledResult<TodaySummary>;
}

export const INITIAL_POLL: PollState = {
  me: null,
  timer: null,
  attendance: null,
  todaySummary: null,
  loading: true,
  error: null,
  updates: 0,
};

type Polled = 'me' | 'timer' | 'attendance' | 'todaySummary';

const isObject = (v: unknown): v is Record<string, unknown> =>
  typeof v === 'object' && v !== null && !Array.isArray(v);

// An answer that is not the record the screens read (a 200 with the wrong
// shape or types) counts as a failed request: shown, an array as the timer
// would be a running timer without a task and with a NaN clock.
/** Whether an active-timer answer is one the screens can show: none, or a record with an id and a count. */
export const isTimerAnswer = (v: unknown): boolean =>
  v === null || (isObject(v) && ['string', 'number'].includes(typeof v.id) && Number.isFinite(v.elapsed_seconds));

/** Whether a profile answer carries what the dashboard reads: a 204 or a profile without a policy does not. */
export const isProfileAnswer = (v: unknown): boolean => {
  if (!isObject(v) || !isObject(v.employee) || !isObject(v.workspace) || !isObject(v.desktop_agent)) return false;
  const policy = v.desktop_agent;
  return (
    typeof v.workspace.slug === 'string' &&
    isObject(policy.activityTracking) &&
    typeof policy.activityTracking.mode === 'string' &&
    isObject(policy.idleDetection) &&
    (v.device_registration === undefined || v.device_registration === null || isObject(v.device_registration))
  );
};

const wellFormed: Record<Polled, (v: unknown) => boolean> = {
  me: isProfileAnswer,
  timer: isTimerAnswer,
  attendance: (v) => isObject(v) && typeof v.is_punched_in === 'boolean',
  todaySummary: (v) => isObject(v) && Number.isFinite(v.total_minutes),
};

const usable = (result: PromiseSettledResult<unknown>, key: Polled): boolean =>
  result.status === 'fulfilled' && wellFormed[key](result.value);

const pick = <T>(result: PromiseSettledResult<T>, key: Polled, old: T): T =>
  result.status === 'fulfilled' && usable(result, key) ? result.value : old;

export function mergePoll(prev: PollState, r: PollResults): PollState {
  const me = pick(r.me, 'me', prev.me);
  const anyNew = (['me', 'timer', 'attendance', 'todaySummary'] as const).some((key) => usable(r[key], key));
  return {
    me,
    timer: pick(r.timer, 'timer', prev.timer) ?? null,
    attendance: pick(r.attendance, 'attendance', prev.attendance),
    todaySummary: pick(r.todaySummary, 'todaySummary', prev.todaySummary),
    loading: false,
    error: me ? null : failureText(r.me.status === 'rejected' ? r.me.reason : null, 'Failed to load status'),
    updates: prev.updates + (anyNew ? 1 : 0),
  };
}

type PollServices = Pick<UiServices, 'getMe' | 'getActiveTimer' | 'getAttendanceToday' | 'getTodaySummary'>;

export function useStatusPoller(services: PollServices) {
  const [state, setState] = useState<PollState>(INITIAL_POLL);
  const alive = useRef(true);

  const poll = useCallback(async () => {
    const [me, timer, attendance, todaySummary] = await Promise.allSettled([
      services.getMe(),
      services.getActiveTimer(),
      services.getAttendanceToday(),
      services.getTodaySummary(),
    ]);
    if (alive.current) setState((prev) => mergePoll(prev, { me, timer, attendance, todaySummary }));
  }, [services]);

  useEffect(() => {
    alive.current = true;
    void poll();
    const stop = every(POLL_PERIOD_MS, () => void poll());
    return () => {
      alive.current = false;
      stop();
    };
  }, [poll]);

  return { ...state, poll };
}
