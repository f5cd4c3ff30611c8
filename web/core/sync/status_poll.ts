// The dashboard's status: four requests in parallel every 30 s. A failed
// request keeps the value it would have replaced, so once a profile has
// loaded, failed polls leave the last good values on screen.
import { failureText } from '../error_message';
import { every } from '../scheduler';
import type { ActiveTimer, AttendanceToday, MeProfile, TodaySummary } from '../types';
import type { PollState } from './poll_state';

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

/** The four status requests. */
export interface StatusPorts {
  getMe(): Promise<MeProfile>;
  getActiveTimer(): Promise<ActiveTimer | null>;
  getAttendanceToday(): Promise<AttendanceToday>;
  getTodaySummary(): Promise<TodaySummary>;
}

export interface StatusPoll {
  /** One poll now; resolves once its answers are merged (or dropped, after the stop). */
  poll(): Promise<void>;
  stop(): void;
}

/** Polls now and every 30 s; `merge` folds each poll's answers into the state. */
export function runStatusPoll(ports: StatusPorts, merge: (results: PollResults) => void): StatusPoll {
  let alive = true;
  const poll = async () => {
    const [me, timer, attendance, todaySummary] = await Promise.allSettled([
      ports.getMe(),
      ports.getActiveTimer(),
      ports.getAttendanceToday(),
      ports.getTodaySummary(),
    ]);
    if (alive) merge({ me, timer, attendance, todaySummary });
  };
  void poll();
  const stopTurns = every(POLL_PERIOD_MS, () => void poll());
  return {
    poll,
    stop() {
      alive = false;
      stopTurns();
    },
  };
}
