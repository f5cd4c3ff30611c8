// A profile as the API sends it, with its policy: the status poll's and the screens' tests start from it.
import type { MeProfile } from '../types';

export function makeProfile(overrides: Partial<MeProfile> = {}, mode = 'idle_only'): MeProfile {
  return {
    employee: { full_name: 'First Last', email: 'first@example.com' },
    workspace: { slug: 'acme', name: 'Acme Inc' },
    enabled_modules: [],
    device_registration: { consent_mode: mode as 'idle_only' },
    desktop_agent: {
      activityTracking: { mode: mode as 'idle_only', enableAppNameTracking: false, uploadIntervalSeconds: 300 },
      idleDetection: { enabled: true, pauseTimerAfterMinutes: 10 },
      attendanceFromDesktop: true,
      timeTrackingFromDesktop: true,
    },
    ...overrides,
  };
}
