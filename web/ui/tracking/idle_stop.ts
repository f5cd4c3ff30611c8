// The last timer the idle stop ended, kept in this device's storage so that
// both windows (the dashboard and the mini timer) show it and can resume it.
// It is cleared when dismissed, when any timer starts and at sign-out.

export const IDLE_STOP_KEY = 'kelvo:idle-stop:v1';

export interface IdleStop {
  /** The stopped timer's entry: a status still showing it is not a new timer. */
  timerId: string;
  taskId: string;
  taskTitle: string;
  projectName: string;
  note: string;
  billable: boolean;
  workspace: string;
  /** When the stop happened, in milliseconds since the epoch. */
  stoppedAt: number;
  awaySeconds: number;
}

const listeners = new Set<() => void>();

function isIdleStop(value: unknown): value is IdleStop {
  const v = value as Partial<IdleStop> | null;
  return (
    typeof v === 'object' &&
    v !== null &&
    typeof v.timerId === 'string' &&
    typeof v.taskId === 'string' &&
    typeof v.taskTitle === 'string' &&
    typeof v.note === 'string' &&
    typeof v.billable === 'boolean' &&
    typeof v.workspace === 'string' &&
    typeof v.stoppedAt === 'number' &&
    typeof v.awaySeconds === 'number'
  );
}

export function readIdleStop(workspace: string, storage: Storage = localStorage): IdleStop | null {
  try {
    const value: unknown = JSON.parse(storage.getItem(IDLE_STOP_KEY) ?? 'null');
    return isIdleStop(value) && value.workspace === workspace ? value : null;
  } catch {
    return null;
  }
}

function write(value: IdleStop | null, storage: Storage): void {
  try {
    if (value) storage.setItem(IDLE_STOP_KEY, JSON.stringify(value));
    else storage.removeItem(IDLE_STOP_KEY);
  } catch {
    // Without storage the note shows nowhere; the stop itself stands.
  }
  listeners.forEach((l) => l());
}

/** Whether the status's timer is the one the idle stop ended (ids may come as numbers). */
export const isStoppedTimer = (stop: IdleStop, timerId: unknown) => String(timerId) === stop.timerId;

export const recordIdleStop = (stop: IdleStop, storage: Storage = localStorage) => write(stop, storage);
export const clearIdleStop = (storage: Storage = localStorage) => write(null, storage);

/** Told of changes made in this window and in the other one. */
export function onIdleStopChange(listener: () => void): () => void {
  listeners.add(listener);
  const fromOtherWindow = (e: StorageEvent) => e.key === IDLE_STOP_KEY && listener();
  window.addEventListener('storage', fromOtherWindow);
  return () => {
    listeners.delete(listener);
    window.removeEventListener('storage', fromOtherWindow);
  };
}

const pad = (n: number) => String(n).padStart(2, '0');

/** "14:05" in the person's local time. */
export function localClock(ms: number): string {
  const at = new Date(ms);
  return `${pad(at.getHours())}:${pad(at.getMinutes())}`;
}

function minutesAway(seconds: number): string {
  const minutes = Math.max(1, Math.floor(seconds / 60));
  return minutes === 1 ? '1 minute' : `${minutes} minutes`;
}

export const idleStopText = (stop: IdleStop) =>
  `Your timer stopped at ${localClock(stop.stoppedAt)} after ${minutesAway(stop.awaySeconds)} away.`;

/** The mini timer's shorter line. */
export const idleStopShortText = (stop: IdleStop) => `Stopped at ${localClock(stop.stoppedAt)} while away`;
