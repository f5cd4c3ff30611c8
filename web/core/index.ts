// Public API of the agent core (non-visual logic; no Preact in here).
//
//   Configuration and identity
//     config: AgentConfig                 build-time settings (throws "Missing …" on load)
//     loadAgentConfig(env)                pure loader, for tests
//     APP_VERSION ("0.1.0"), makeIdempotencyKey(prefix)
//     identity: LocalIdentity             currentWorkspaceSlug, storeWorkspaceSlug, deviceId,
//                                         isDeviceRegistered, markDeviceRegistered, consentedMode,
//                                         storeConsentedMode, resetRegistration, adoptServerRegistration
//   Session
//     sessionManager: SessionManager      passwordSignIn, sendMagicLink, isAuthCallbackUrl,
//                                         completeBrowserSignIn, getAccessToken, restoreSession,
//                                         currentSession, subscribe, signOut
//     new SessionWatcher(sessionManager)  start(), stop(), refresh(), getState(), subscribe(listener),
//                                         startRefreshTriggers()
//                                         state: { session, loading, bootSteps: BootStep[], waitingForNetwork }
//     clockNotice: ClockNotice            current(), subscribe(listener), dismiss(): the note that
//                                         this computer's clock is far from the service's
//     keyringNotice: KeyringNotice        current(), subscribe(listener): the note that the keyring is
//                                         locked, so the sign-in is kept for this run only
//     types AuthSession, BootStep, RestoreStage
//   API client
//     apiClient: ApiClient                request(path, options, allowRetry), getMe, listWorkspaces,
//                                         getActiveTimer, getAttendanceToday, listMyProjects,
//                                         listMyTasks, getTodaySummary, startTimer(taskId, note, billable),
//                                         registerDevice(label, platform, mode), succeedsNow(limitMs)
//     ApiClientError (message, status; 0 = no answer), responseErrorText(text, status)
//   Errors
//     describeError(raw, status?) → FriendlyError { title, message }, friendlyMessage(raw, status?)
//   Offline queue and notices
//     offlineQueue: OfflineQueue          isApiReachable(), sendIdempotent(path, options, key), sendOrQueue(action),
//                                         punchAttendance(type, mode), stopTimer(entryId), replayItem(item),
//                                         replayOutbox(), isStopQueued(entryId)
//     noticeBus: NoticeBus                subscribe((text, kind) => …), publish(text, kind)
//   Workspace, registration and consent
//     resolveWorkspace(api, identity),
//     modeRank, needsNewConsent, consentSummary, modeLabel, ACTIVITY_MODES
//   What was sent
//     sentLog: SentLog                    begin(kind, body, mode) → finish(status), list(), clear(),
//                                         onChange(listener); cleared by the session at sign-out
//   Types: MeProfile, DesktopAgentPolicy, ActivityMode, DeviceRegistration, WorkspaceSummary,
//     ActiveTimer, AttendanceToday, TodaySummary, ProjectSummary, TaskSummary, OutboxItem
//
// Every instance here belongs to the window whose page loaded this module.
import * as commands from '../native/commands';
import { emit, listen } from '../native/bridge';
import { config } from './agent_config';
import { ApiClient } from './api_client';
import { LocalIdentity } from './identity';
import { StoredActionTimes } from './action_times';
import { ClockNotice } from './clock_notice';
import { KeyringNotice } from './keyring_notice';
import { NoticeBus } from './notice_bus';
import { OfflineQueue } from './offline_queue';
import { SentLog } from './sent_log';
import { SessionManager } from './session';
import { eventChannel } from './session_channel';
import { Transport } from './transport';

export { config };
export { APP_VERSION, loadAgentConfig, makeIdempotencyKey, type AgentConfig } from './config';
export { LocalIdentity } from './identity';
export { SessionManager, isAuthCallbackUrl, type RestoreStage } from './session';
export { SessionWatcher, type BootStep, type BootStepStatus, type SessionWatcherState } from './session_watcher';
export { ApiClient, ApiClientError, type RequestOptions } from './api_client';
export { responseErrorText } from './response_text';
export { describeError, friendlyMessage, type FriendlyError } from './errors';
export { NoticeBus, type Notice, type NoticeKind } from './notice_bus';
export { ClockNotice, clockOffText } from './clock_notice';
export { KEYRING_LOCKED, KeyringNotice, isKeyringLocked } from './keyring_notice';
export { OfflineQueue, QUEUED_NOTICE, type QueueableAction } from './offline_queue';
export { SentLog, type SentEntry, type SentKind, type SentOutcome } from './sent_log';
export {
  ACTIVITY_MODES,
  consentSummary,
  modeLabel,
  modeRank,
  needsNewConsent,
  resolveWorkspace,
  type RegistrationStep,
} from './workspace';
export type * from './types';
export type { OutboxItem } from '../native/commands';

export const keyringNotice = new KeyringNotice();
const keychain = keyringNotice.watch({
  get: commands.keychainGet,
  set: commands.keychainSet,
  delete: commands.keychainDelete,
});

export const identity = new LocalIdentity(window.localStorage, config.workspaceSlug);
export const sentLog = new SentLog({ add: commands.sentLogAdd, list: commands.sentLogList, clear: commands.sentLogClear });
export const clockNotice = new ClockNotice();
export const sessionManager = new SessionManager({
  ...config,
  keychain,
  channel: eventChannel(emit, listen),
  forgetUserData: () => sentLog.clear(),
  onClockSkew: (skewMs) => clockNotice.measured(skewMs),
});
export const transport = new Transport({ apiBaseUrl: config.apiBaseUrl, session: sessionManager, identity });
export const apiClient = new ApiClient({ transport, sentLog });
export const noticeBus = new NoticeBus();
export const offlineQueue = new OfflineQueue({
  transport,
  identity,
  notices: noticeBus,
  madeAt: new StoredActionTimes(window.localStorage),
  outbox: {
    enqueue: commands.outboxEnqueue,
    listPending: commands.outboxListPending,
    remove: commands.outboxRemove,
    count: commands.outboxCount,
    incrementAttempts: commands.outboxIncrementAttempts,
  },
});
