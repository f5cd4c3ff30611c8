// Records the interface reads from the ERP's and the sign-in service's answers.
// Only the members the agent uses are typed; the services may send more.

/** Privacy modes, least to most collection. */
export type ActivityMode = 'off' | 'idle_only' | 'active_idle_summary' | 'app_names';

export interface DeviceRegistration {
  consent_mode: ActivityMode;
}

export interface DesktopAgentPolicy {
  activityTracking: {
    mode: ActivityMode;
    enableAppNameTracking: boolean;
    uploadIntervalSeconds: number;
  };
  idleDetection: {
    enabled: boolean;
    pauseTimerAfterMinutes: number;
  };
  attendanceFromDesktop: boolean;
  timeTrackingFromDesktop: boolean;
}

export interface MeProfile {
  employee: { full_name: string; email?: string | null };
  workspace: { slug: string; name: string };
  desktop_agent: DesktopAgentPolicy;
  device_registration: DeviceRegistration | null;
  enabled_modules: string[];
}

export interface WorkspaceSummary {
  id: string;
  slug: string;
  name: string;
}

export interface ActiveTimer {
  id: string;
  task_id?: string | number;
  task_title: string;
  project_name: string;
  note?: string | null;
  billable?: boolean;
  elapsed_seconds: number;
}

export interface AttendanceToday {
  is_punched_in: boolean;
}

export interface TodaySummary {
  total_minutes: number;
}

export interface ProjectSummary {
  id: string;
  name: string;
}

export interface TaskSummary {
  id: string;
  title: string;
  project_id: string;
  project_name: string;
  status?: string;
  priority?: string;
}

/** The hosted authentication service's session, as kept by the session manager. */
export interface AuthSession {
  access_token: string;
  refresh_token: string;
  /** Unix seconds, on the service's clock: never compared with this computer's. */
  expires_at?: number;
  /** Seconds from issue; the expiry is counted from the session's arrival. */
  expires_in?: number;
  token_type?: string;
  user?: unknown;
}
