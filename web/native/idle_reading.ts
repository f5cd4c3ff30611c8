// The system's idle time, read through the native command. The idle check and
// the activity sample often run on the same wake; one reading serves both, as
// idle time counts whole seconds anyway.
import { invoke } from './bridge';

export const IDLE_READ_SHARE_MS = 1_000;
let lastIdleRead: { at: number; value: Promise<number> } | null = null;

export function getSystemIdleSeconds(): Promise<number> {
  const now = Date.now();
  if (lastIdleRead && now >= lastIdleRead.at && now - lastIdleRead.at < IDLE_READ_SHARE_MS) return lastIdleRead.value;
  const read = { at: now, value: invoke<number>('get_system_idle_seconds') };
  lastIdleRead = read;
  // A failed reading is not handed to later callers.
  read.value.catch(() => {
    if (lastIdleRead === read) lastIdleRead = null;
  });
  return read.value;
}
