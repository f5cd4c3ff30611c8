// The reminder when nothing is tracked: while the user is clocked in, at the
// computer and no timer runs for a stretch, one notification; not again for
// an hour unless a timer ran in between. "At the computer" is the idle figure
// below the policy's idle threshold, and a figure the desktop cannot give
// counts as away. The reminder itself waits for input since the previous
// check: it is for someone at the computer now, and a locked session, whose
// figure reaches back to the last input before the lock, never has any. The
// main window in front already shows that nothing runs: while it is, the
// stretch starts over. Checks ride the page's shared wakes.
import { every } from '../../core/scheduler';

export const REMINDER_ACTIVE_MS = 15 * 60_000;
export const REMINDER_REPEAT_MS = 60 * 60_000;
export const REMINDER_CHECK_MS = 30_000;

/** What the reminder reads at each check. */
export interface ReminderWatch {
  /** As the dashboard knows it now; `wanted`: clocked in, with reminders switched on. */
  state(): { wanted: boolean; timerRunning: boolean };
  /** Seconds since the last input; null where the desktop cannot tell. */
  idleSeconds(): Promise<number | null>;
  /** From this many idle seconds on, the user is away. */
  idleThresholdSeconds(): number;
  windowInFront(): Promise<boolean>;
  remind(): Promise<unknown>;
}

export class NoTimerReminder {
  private activeSince: number | null = null;
  private lastInput: number | null = null;
  private remindedAt: number | null = null;
  private timerSinceReminder = false;
  private checking = false;
  private readonly checkMs: number;

  constructor(
    private readonly watch: ReminderWatch,
    private readonly activeMs = REMINDER_ACTIVE_MS,
    private readonly repeatMs = REMINDER_REPEAT_MS,
  ) {
    // A shortened stretch (tests) is checked more often.
    this.checkMs = Math.min(REMINDER_CHECK_MS, activeMs / 4);
  }

  /** Checks on the shared wakes; returns the stop function. */
  start(): () => void {
    return every(this.checkMs, () => void this.check());
  }

  /** A timer runs (or ran): the stretch starts over and the hour's pause ends. */
  timerRan(): void {
    this.timerSinceReminder = true;
    this.activeSince = null;
  }

  async check(): Promise<void> {
    if (this.checking) return;
    this.checking = true;
    try {
      await this.checkNow();
    } finally {
      this.checking = false;
    }
  }

  private async checkNow(): Promise<void> {
    if (!this.stillDue()) return;
    const threshold = this.watch.idleThresholdSeconds() * 1000;
    const idle = await this.watch.idleSeconds().catch(() => null);
    const now = Date.now();
    if (idle === null) {
      this.activeSince = null;
      return;
    }
    const input = now - idle * 1000;
    // The last input moved on by the threshold or more since the previous
    // reading (a suspend, a frozen page): the user may have been away between.
    const gap = this.lastInput !== null && input - this.lastInput >= threshold;
    // Away now: the next reading starts a new run and has nothing to compare with.
    this.lastInput = idle * 1000 >= threshold ? null : input;
    if (gap || this.lastInput === null) {
      this.activeSince = null;
      return;
    }
    if (await this.watch.windowInFront().catch(() => false)) {
      this.activeSince = null;
      return;
    }
    this.activeSince ??= now;
    if (now - this.activeSince < this.activeMs || idle * 1000 > this.checkMs) return;
    const paused = this.remindedAt !== null && !this.timerSinceReminder && now - this.remindedAt < this.repeatMs;
    // A timer may have started while the figures were read.
    if (paused || !this.stillDue()) return;
    this.remindedAt = now;
    this.timerSinceReminder = false;
    await this.watch.remind().catch(() => undefined);
  }

  private stillDue(): boolean {
    const { wanted, timerRunning } = this.watch.state();
    if (timerRunning) this.timerRan();
    else if (!wanted) this.activeSince = null;
    const due = wanted && !timerRunning;
    // Readings compare only within one run of checks.
    if (!due) this.lastInput = null;
    return due;
  }
}
