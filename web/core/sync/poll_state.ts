// The dashboard's polled status, as the status consumers (tray text, cards) read it.
import type { ActiveTimer, AttendanceToday, MeProfile, TodaySummary } from '../types';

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

export const INITIAL_POLL: PollState = {
  me: null,
  timer: null,
  attendance: null,
  todaySummary: null,
  loading: true,
  error: null,
  updates: 0,
};
