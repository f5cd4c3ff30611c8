// The agent core as this window uses it: the instances of its objects, made
// once when the page loads this module, and the few rules and catalogues the
// screens' services are wired to. Only ui/core_services.ts imports it, since
// loading it reads the build-time configuration (throws "Missing …" when a
// setting is absent); everything else imports the core's modules directly.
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
import { SyncLoops } from './sync/sync_loops';
import { Transport } from './transport';
import { onOutboxChange, outboxRevision } from '../native/outbox_changes';

export { config };
export { APP_VERSION } from './config';
export { SessionWatcher } from './session_watcher';
export { ApiClientError } from './api_client';
export { describeError, friendlyMessage } from './errors';
export { consentSummary, needsNewConsent, resolveWorkspace } from './workspace';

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
export const offlineQueue: OfflineQueue = new OfflineQueue({
  transport,
  identity,
  notices: noticeBus,
  madeAt: new StoredActionTimes(window.localStorage),
  // The sync loops' answer, declared below: a send joins a probe in flight.
  reachable: (before) => sync.reachableBefore(before),
  outbox: {
    enqueue: commands.outboxEnqueue,
    listPending: commands.outboxListPending,
    remove: commands.outboxRemove,
    count: commands.outboxCount,
    incrementAttempts: commands.outboxIncrementAttempts,
  },
});
export const sync: SyncLoops = new SyncLoops({
  probe: () => offlineQueue.isApiReachable(),
  succeedsNow: (limitMs) => apiClient.succeedsNow(limitMs),
  outboxCount: commands.outboxCount,
  outboxRevision,
  onOutboxChange,
  replayOutbox: () => offlineQueue.replayOutbox(),
  status: {
    getMe: () => apiClient.getMe(),
    getActiveTimer: () => apiClient.getActiveTimer(),
    getAttendanceToday: () => apiClient.getAttendanceToday(),
    getTodaySummary: () => apiClient.getTodaySummary(),
  },
});
