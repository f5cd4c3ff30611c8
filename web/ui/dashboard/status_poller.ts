// The dashboard's status: four requests in parallel every 30 s. A failed
// request keeps the value it would have replaced, so once a profile has
// loaded, failed polls leave the last good values on screen.
import { useCallback, useEffect, useRef, useState } from 'preact/hooks';
import { failureText } from '../../core/error_message';
import type {
  ActiveTimer,
  AttendanceToday,
  MeProfile,
  TodaySummary,
  ServicesPick,
} from '../services';
import { every } from '../scheduler';
import { INITIAL_POLL, type PollState } from '../status/poll_state';

export const POLL_PERIOD_MS = 30_000;

export interface PollResults {
  me: PromiseSettledResult<MeProfile>;
  timer: PromiseSettledResult<ActiveTimer | null>;
  attendance: PromiseSettledResult<AttendanceToday>;
  todaySummary: PromiseSettledResult<TodaySummary>;
}

// The client's calls reject an answer that is not the record, so only a
// fulfilled request brings a value.
const pick = <T>(result: PromiseSettledResult<T>, old: T): T => (result.status === 'fulfilled' ? result.value : old);

export function mergePoll(prev: PollState, r: PollResults): PollState {
  const me = pick(r.me, prev.me);
  const anyNew = [r.me, r.timer, r.attendance, r.todaySummary].some((result) => result.status === 'fulfilled');
  return {
    me,
    timer: pick(r.timer, prev.timer) ?? null,
    attendance: pick(r.attendance, prev.attendance),
    todaySummary: pick(r.todaySummary, prev.todaySummary),
    loading: false,
    error: me ? null : failureText(r.me.status === 'rejected' ? r.me.reason : null, 'Failed to load status'),
    updates: prev.updates + (anyNew ? 1 : 0),
  };
}

type PollServices = ServicesPick<{ api: 'getMe' | 'getActiveTimer' | 'getAttendanceToday' | 'getTodaySummary' }>;

export function useStatusPoller(services: PollServices) {
  const [state, setState] = useState<PollState>(INITIAL_POLL);
  const alive = useRef(true);

  const poll = useCallback(async () => {
    const [me, timer, attendance, todaySummary] = await Promise.allSettled([
      services.api.getMe(),
      services.api.getActiveTimer(),
      services.api.getAttendanceToday(),
      services.api.getTodaySummary(),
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
