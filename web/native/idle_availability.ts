// Whether the agent can tell idle time on this desktop. The idle command
// answers 0 where it cannot (0 stops nothing); asked strictly, it fails
// with this text instead.
import { invoke } from './bridge';

export const IDLE_UNAVAILABLE = "Idle detection isn't available on this desktop";

/** False only when the agent says it cannot tell; other failures reject. */
export async function idleDetectionAvailable(): Promise<boolean> {
  try {
    await invoke<number>('get_system_idle_seconds', { strict: true });
    return true;
  } catch (failure) {
    if (failure === IDLE_UNAVAILABLE) return false;
    throw failure;
  }
}
