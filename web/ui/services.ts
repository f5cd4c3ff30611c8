// Everything the screens need from the agent core and the native side, as one
// record handed down through a context. The app wires it to the real core in
// core_services.ts; unit tests hand in their own record, since the native
// bridge, the keychain and the hosted services cannot run inside Vitest.
import { createContext } from 'preact';
import { useContext } from 'preact/hooks';
import type { SentLog } from '../core/sent_log';
import type { BootStep } from './format';
import type { WindowSwitcher } from './mini_timer_switch';
import type { NotificationButton } from '../native/framework';
import type { ConnectionCheck, TestSettings } from '../native/commands';
import type {
  ActiveTimer,
  AttendanceToday,
  DesktopAgentPolicy,
  DeviceRegistration,
  MeProfile,
  ProjectSummary,
  TaskSummary,
  TodaySummary,
  WorkspaceSummary,
} from '../core/types';

export type {
  ActiveTimer,
  AttendanceToday,
  DesktopAgentPolicy,
  MeProfile,
  ProjectSummary,
  TaskSummary,
  TodaySummary,
  WorkspaceSummary,
};

/** The session record as the screens see it: its presence, expiry and user matter here. */
export interface SessionLike {
  access_token: string;
  expires_at?: number;
  user?: unknown;
}

export interface FriendlyError {
  title: string;
  message: string;
}

export type NoticeKind = 'info' | 'error';
export type NoticeListener = (text: string, kind: NoticeKind) => void;

export type NotificationPermissionState = 'granted' | 'denied' | 'default';

/** The page's notification permission and the framework's notification facility. */
export interface NotificationAccess {
  /** The page's own permission; "default" while undecided. */
  permission(): NotificationPermissionState;
  isPermissionGranted(): Promise<boolean>;
  requestPermission(): Promise<string>;
  notify(title: string, body: string, actions?: NotificationButton[]): Promise<unknown>;
}

/** What the `SessionWatcher` publishes to the root flow. */
export interface WatcherState {
  session: SessionLike | null;
  loading: boolean;
  bootSteps: BootStep[];
  /** A saved session waits for the service to answer (a start without network). */
  waitingForNetwork?: boolean;
}

export interface SessionWatcherHandle {
  /** Starts the restore; `onChange` gets every new state. Returns the stop function. */
  start(onChange: (state: WatcherState) => void): () => void;
  refresh(): Promise<SessionLike | null>;
}

/** Start at login: the agent's autostart entry, shared with the tray's check item. */
export interface StartAtLoginAccess {
  get(): Promise<boolean>;
  /** The user's choice; resolves with the state afterwards. */
  set(enabled: boolean): Promise<boolean>;
  /** After the first registration: true when it was turned on now. */
  enableByDefault(): Promise<boolean>;
  /** Every later change, wherever it was made; resolves with the unsubscribe. */
  onChange(handler: (enabled: boolean) => void): Promise<() => void>;
}

export interface UiServices {
  // Session
  createSessionWatcher(): SessionWatcherHandle;
  passwordSignIn(email: string, password: string): Promise<unknown>;
  sendMagicLink(email: string): Promise<unknown>;
  isAuthCallbackUrl(url: string): boolean;
  completeBrowserSignIn(url: string): Promise<unknown>;
  getAccessToken(): Promise<string | null>;
  currentSession(): SessionLike | null;
  subscribeSession(listener: (session: SessionLike | null) => void): () => void;
  signOut(): Promise<void>;

  // Workspace, registration and consent
  resolveWorkspace(): Promise<string>;
  needsNewConsent(policyMode: string, consentedMode: string | null | undefined): boolean;
  consentSummary(mode: string): string;
  registerDevice(label: string, platform: string, consentMode: string): Promise<unknown>;
  getPlatform(): Promise<string>;
  /** This computer's name, to offer as the device name. */
  getHostName(): Promise<string>;

  // Local identity
  currentWorkspaceSlug(): string;
  storeWorkspaceSlug(slug: string): void;
  deviceId(): string;
  isDeviceRegistered(): boolean;
  markDeviceRegistered(): void;
  consentedMode(): string | null;
  storeConsentedMode(mode: string): void;
  resetRegistration(): void;
  adoptServerRegistration(registration: DeviceRegistration): void;

  // ERP API
  getMe(): Promise<MeProfile>;
  getActiveTimer(): Promise<ActiveTimer | null>;
  getAttendanceToday(): Promise<AttendanceToday>;
  getTodaySummary(): Promise<TodaySummary>;
  listWorkspaces(): Promise<WorkspaceSummary[]>;
  listMyProjects(): Promise<ProjectSummary[]>;
  listMyTasks(): Promise<TaskSummary[]>;
  startTimer(taskId: string, note: string, billable: boolean): Promise<unknown>;
  /** The status of an API failure, when the failure carries one. */
  errorStatus(error: unknown): number | undefined;

  // Offline queue and notices
  punchAttendance(type: 'in' | 'out', mode: 'office' | 'wfh'): Promise<'online' | 'queued'>;
  stopTimer(entryId: string | null | undefined): Promise<'online' | 'queued'>;
  /** Whether a stop of this timer waits in the outbox. */
  isStopQueued(entryId: string): Promise<boolean>;
  isApiReachable(): Promise<boolean>;
  /**
   * Whether the API requests in flight now (or started on this wake) end with
   * a success; waits for them up to `limitMs`, false when there are none.
   */
  apiSucceedsNow(limitMs: number): Promise<boolean>;
  replayOutbox(): Promise<number>;
  outboxCount(): Promise<number>;
  publishNotice(text: string, kind?: NoticeKind): void;
  subscribeNotices(listener: NoticeListener): () => void;
  /** The note that this computer's clock is far from the service's, while there is one to show. */
  clockNotice(): string | null;
  subscribeClockNotice(listener: (text: string | null) => void): () => void;
  dismissClockNotice(): void;

  // Errors
  describeError(raw: string, status?: number): FriendlyError;
  friendlyMessage(raw: string, status?: number): string;

  // Native side and framework
  setTrayTooltip(text: string): Promise<unknown>;
  openUrl(url: string): Promise<unknown>;
  showAndFocusWindow(): Promise<void>;
  /** Subscribes to URLs delivered through the agent's URL scheme. */
  onDeepLinks(handler: (urls: string[]) => void): Promise<() => void>;
  /** Subscribes to the desktop's actions for this window (launchers, shortcuts, scripts). */
  onAppActions(handler: (names: string[]) => void): Promise<() => void>;
  checkForUpdate(): Promise<{ rid: number } | null>;
  /** One run of the native connection check; rejects when it could not run. */
  checkConnection(): Promise<ConnectionCheck>;
  /** Puts text on the clipboard; rejects when the page may not. */
  copyText(text: string): Promise<void>;
  downloadAndInstall(rid: number): Promise<unknown>;
  restart(): Promise<unknown>;

  // Activity and idle tracking
  getSystemIdleSeconds(): Promise<number>;
  /** The idle figure, or null where this desktop gives none that can be trusted. */
  getKnownIdleSeconds(): Promise<number | null>;
  getForegroundAppName(): Promise<string | null>;
  /** Whether the main window is on screen and has the keyboard. */
  mainWindowInFront(): Promise<boolean>;
  /** Shortened periods of test builds; empty in every other build. */
  getTestSettings(): Promise<TestSettings>;
  notifications: NotificationAccess;
  /** What this device sent: the uploads record here, the "What Kelvo Time shares" screen reads it. */
  sentLog: Pick<SentLog, 'begin' | 'list' | 'onChange'>;

  // Mini timer window
  windowSwitcher: WindowSwitcher;
  /** Whether the desktop lets the mini timer stay above other windows. */
  canKeepWindowsOnTop(): Promise<boolean>;

  startAtLogin: StartAtLoginAccess;

  webBaseUrl: string;
  apiBaseUrl: string;
  appVersion: string;
}

export const ServicesContext = createContext<UiServices | null>(null);

export function useServices(): UiServices {
  const services = useContext(ServicesContext);
  if (!services) throw new Error('Screen rendered without services');
  return services;
}

/** The message of a thrown value, or the fallback when it carries none. */
export function failureText(error: unknown, fallback: string): string {
  if (error instanceof Error) return error.message || fallback;
  if (error && typeof error === 'object' && typeof (error as { message?: unknown }).message === 'string') {
    return (error as { message: string }).message || fallback;
  }
  return fallback;
}
