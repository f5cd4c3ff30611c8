// Whether the agent can tell idle time on this desktop. The idle command
// answers 0 where it cannot (0 stops nothing); asked strictly, it fails
// with this text instead.
import { invoke } from './bridge';

export const IDLE_UNAVAILABLE = "Idle detection isn't available on this desktop";

/** The idle figure; null only when the agent says it cannot tell, other failures reject. */
export async function knownIdleSeconds(): Promise<number | null> {
  try {
    return await invoke<number>('get_system_idle_seconds', { strict: true });
  } catch (failure) {
    if (failure === IDLE_UNAVAILABLE) return null;
    throw failure;
  }
}

/** False only when the agent says it cannot tell; other failures reject. */
export async function idleDetectionAvailable(): Promise<boolean> {
  return (await knownIdleSeconds()) !== null;
}
