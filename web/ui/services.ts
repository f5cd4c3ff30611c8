// Everything the screens need from the agent core and the native side, as one
// record handed down through a context, grouped by the core object or native
// facility behind each part. The app wires it to the real core in
// core_services.ts; unit tests hand in their own record (test_support/
// fake_services.tsx), since the native bridge, the keychain and the hosted
// services cannot run inside Vitest.
import { createContext } from 'preact';
import { useContext } from 'preact/hooks';
import type { ApiClient } from '../core/api_client';
import type { ClockNotice } from '../core/clock_notice';
import type { KeyringNotice } from '../core/keyring_notice';
import type { StorageNotice } from '../native/commands';
import type { ErrorCatalogue } from '../core/errors';
import type { LocalIdentity } from '../core/identity';
import type { NoticeBus } from '../core/notice_bus';
import type { OfflineQueue } from '../core/offline_queue';
import type { SentLog } from '../core/sent_log';
import type { SessionManager } from '../core/session';
import type { SessionWatcherState } from '../core/session_watcher';
import type { SyncLoops } from '../core/sync/sync_loops';
import type { Transport } from '../core/transport';
import type { AuthSession } from '../core/types';
import type { WindowSwitcher } from './mini_timer_switch';
import type { NotificationButton } from '../native/framework';
import type { ConnectionCheck, TestSettings } from '../native/commands';

export type {
  ActiveTimer,
  AttendanceToday,
  DesktopAgentPolicy,
  MeProfile,
  ProjectSummary,
  TaskSummary,
  TodaySummary,
  WorkspaceSummary,
} from '../core/types';
export type { FriendlyError } from '../core/errors';
export type { NoticeKind, NoticeListener } from '../core/notice_bus';

/** The session record as the screens see it: its presence, expiry and user matter here. */
export type SessionLike = Pick<AuthSession, 'access_token' | 'expires_at' | 'user'>;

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
export type WatcherState = Omit<SessionWatcherState, 'session'> & { session: SessionLike | null };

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

/** The session manager's calls the screens make; sign-in answers are not read past success. */
export type SessionAccess = Pick<SessionManager, 'sendMagicLink' | 'isAuthCallbackUrl' | 'getAccessToken' | 'signOut'> & {
  createWatcher(): SessionWatcherHandle;
  passwordSignIn(email: string, password: string): Promise<unknown>;
  completeBrowserSignIn(url: string): Promise<unknown>;
  currentSession(): SessionLike | null;
  subscribe(listener: (session: SessionLike | null) => void): () => void;
};

export type IdentityAccess = Pick<
  LocalIdentity,
  | 'currentWorkspaceSlug'
  | 'storeWorkspaceSlug'
  | 'deviceId'
  | 'isDeviceRegistered'
  | 'markDeviceRegistered'
  | 'consentedMode'
  | 'storeConsentedMode'
  | 'resetRegistration'
  | 'adoptServerRegistration'
>;

/** The workspace and the consent rules. */
export interface WorkspaceAccess {
  resolve(): Promise<string>;
  needsNewConsent(policyMode: string, consentedMode: string | null | undefined): boolean;
  consentSummary(mode: string): string;
}

export type ApiAccess = Pick<
  ApiClient,
  | 'getMe'
  | 'getActiveTimer'
  | 'getAttendanceToday'
  | 'getTodaySummary'
  | 'listWorkspaces'
  | 'listMyProjects'
  | 'listMyTasks'
  | 'startTimer'
  | 'registerDevice'
> & {
  /** The status of an API failure, when the failure carries one. */
  errorStatus(error: unknown): number | undefined;
  /** The requests to the API that do not go through the client (the activity batch). */
  transport: Pick<Transport, 'send'>;
};

export type QueueAccess = Pick<OfflineQueue, 'punchAttendance' | 'stopTimer' | 'isStopQueued'> & {
  /** How the outbox was found at start. */
  storageNotice(): Promise<StorageNotice>;
};

/** The native side and the framework, apart from windows and updates. */
export interface DesktopAccess {
  getPlatform(): Promise<string>;
  /** This computer's name, to offer as the device name. */
  getHostName(): Promise<string>;
  setTrayTooltip(text: string): Promise<unknown>;
  openUrl(url: string): Promise<unknown>;
  /** Subscribes to URLs delivered through the agent's URL scheme. */
  onDeepLinks(handler: (urls: string[]) => void): Promise<() => void>;
  /** Subscribes to the desktop's actions for this window (launchers, shortcuts, scripts). */
  onAppActions(handler: (names: string[]) => void): Promise<() => void>;
  /** One run of the native connection check; rejects when it could not run. */
  checkConnection(): Promise<ConnectionCheck>;
  /** Puts text on the clipboard; rejects when the page may not. */
  copyText(text: string): Promise<void>;
  /** Shortened periods of test builds; empty in every other build. */
  getTestSettings(): Promise<TestSettings>;
}

/** The main window and the mini timer. */
export interface WindowAccess {
  switcher: WindowSwitcher;
  showAndFocus(): Promise<void>;
  /** Whether the main window is on screen and has the keyboard. */
  mainInFront(): Promise<boolean>;
  /** Whether the desktop lets the mini timer stay above other windows. */
  canKeepOnTop(): Promise<boolean>;
  /** The mini timer's "Resume timer": carried out by the main window's timer panel. */
  resumeInMain(): Promise<void>;
}

/** The idle and foreground probes of activity tracking. */
export interface ActivityAccess {
  getSystemIdleSeconds(): Promise<number>;
  /** The idle figure, or null where this desktop gives none that can be trusted. */
  getKnownIdleSeconds(): Promise<number | null>;
  getForegroundAppName(): Promise<string | null>;
}

export interface UpdaterAccess {
  check(): Promise<{ rid: number; version?: string } | null>;
  downloadAndInstall(rid: number): Promise<unknown>;
  restart(): Promise<unknown>;
}

export interface BuildInfo {
  webBaseUrl: string;
  apiBaseUrl: string;
  appVersion: string;
}

export interface UiServices {
  session: SessionAccess;
  identity: IdentityAccess;
  workspace: WorkspaceAccess;
  api: ApiAccess;
  queue: QueueAccess;
  /** The status poll, online flag, outbox replay and reconnect retry (the dashboard starts and stops them). */
  sync: Pick<SyncLoops, 'start' | 'stop' | 'state' | 'subscribe' | 'poll' | 'retryWhenReachable'>;
  errors: ErrorCatalogue;
  notices: Pick<NoticeBus, 'publish' | 'subscribe'>;
  /** The note that this computer's clock is far from the service's, while there is one to show. */
  clockNotice: Pick<ClockNotice, 'current' | 'subscribe' | 'dismiss'>;
  keyringNotice: Pick<KeyringNotice, 'current' | 'subscribe'>;
  /** What this device sent: the uploads record here, the "What Kelvo Time shares" screen reads it. */
  sentLog: Pick<SentLog, 'begin' | 'list' | 'onChange'>;
  desktop: DesktopAccess;
  windows: WindowAccess;
  activity: ActivityAccess;
  notifications: NotificationAccess;
  startAtLogin: StartAtLoginAccess;
  updater: UpdaterAccess;
  build: BuildInfo;
}

/** Some members of some groups: what one screen or loop needs of the services. */
export type ServicesPick<G extends { [K in keyof UiServices]?: keyof UiServices[K] }> = {
  [K in keyof G & keyof UiServices]: Pick<UiServices[K], G[K] & keyof UiServices[K]>;
};

export const ServicesContext = createContext<UiServices | null>(null);

export function useServices(): UiServices {
  const services = useContext(ServicesContext);
  if (!services) throw new Error('Screen rendered without services');
  return services;
}
