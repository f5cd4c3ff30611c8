// Wires the screens' services to the real agent core and native side. Only
// the app's entry loads this module: importing the core evaluates the
// build-time configuration and creates this window's instances.
import {
  APP_VERSION,
  ApiClientError,
  SessionWatcher,
  apiClient,
  clockNotice,
  config,
  consentSummary,
  describeError,
  friendlyMessage,
  identity,
  keyringNotice,
  needsNewConsent,
  noticeBus,
  offlineQueue,
  resolveWorkspace,
  sentLog,
  sessionManager,
  sync,
  transport,
} from '../core';
import * as commands from '../native/commands';
import { copyText } from './clipboard';
import { listen } from '../native/bridge';
import { createWebviewWindow, hostName, notifications, openUrl, processControl, updater, windows } from '../native/framework';
import { knownIdleSeconds } from '../native/idle_availability';
import { getSystemIdleSeconds } from '../native/idle_reading';
import { MAIN_LABEL, WindowSwitcher, type WindowOps } from './mini_timer_switch';
import { askMainToResume, listenForAppActions } from './actions/app_action_listener';
import type { NotificationAccess, SessionWatcherHandle, UiServices } from './services';

function createSessionWatcher(): SessionWatcherHandle {
  const watcher = new SessionWatcher(sessionManager);
  return {
    start(onChange) {
      const unsubscribe = watcher.subscribe(onChange);
      onChange(watcher.getState());
      void watcher.start();
      return () => {
        unsubscribe();
        watcher.stop();
      };
    },
    refresh: () => watcher.refresh(),
  };
}

const windowOps: WindowOps = {
  list: windows.list,
  show: windows.show,
  hide: windows.hide,
  setFocus: windows.setFocus,
  isVisible: windows.isVisible,
  setAlwaysOnTop: windows.setAlwaysOnTop,
  startDragging: windows.startDragging,
  create: createWebviewWindow,
  listen: (event, handler) => listen(event, (e) => handler(e.payload)),
};

const notificationAccess: NotificationAccess = {
  permission: () => (typeof Notification === 'undefined' ? 'default' : Notification.permission),
  isPermissionGranted: notifications.isPermissionGranted,
  requestPermission: notifications.requestPermission,
  notify: notifications.notify,
};

/** The named methods of one of the core's objects, bound to it. */
function methods<T extends object, K extends keyof T>(target: T, ...names: K[]): Pick<T, K> {
  const picked = {} as Pick<T, K>;
  for (const name of names) picked[name] = (target[name] as (...args: unknown[]) => unknown).bind(target) as T[K];
  return picked;
}

export function createCoreServices(): UiServices {
  const switcher = new WindowSwitcher({
    windows: windowOps,
    publishError: (text) => noticeBus.publish(text, 'error'),
    friendlyMessage: (raw) => friendlyMessage(raw),
    pageUrl: () => ({ origin: window.location.origin, pathname: window.location.pathname }),
  });
  return {
    session: {
      createWatcher: createSessionWatcher,
      ...methods(
        sessionManager,
        'passwordSignIn',
        'sendMagicLink',
        'isAuthCallbackUrl',
        'completeBrowserSignIn',
        'getAccessToken',
        'currentSession',
        'signOut',
        'subscribe',
      ),
    },
    identity: methods(
      identity,
      'currentWorkspaceSlug',
      'storeWorkspaceSlug',
      'deviceId',
      'isDeviceRegistered',
      'markDeviceRegistered',
      'consentedMode',
      'storeConsentedMode',
      'resetRegistration',
      'adoptServerRegistration',
    ),
    workspace: {
      resolve: () => resolveWorkspace(apiClient, identity),
      needsNewConsent,
      consentSummary,
    },
    api: {
      ...methods(
        apiClient,
        'getMe',
        'getActiveTimer',
        'getAttendanceToday',
        'getTodaySummary',
        'listWorkspaces',
        'listMyProjects',
        'listMyTasks',
        'startTimer',
        'registerDevice',
      ),
      errorStatus: (error) => (error instanceof ApiClientError ? error.status : undefined),
      transport,
    },
    queue: {
      ...methods(offlineQueue, 'punchAttendance', 'stopTimer', 'isStopQueued'),
      storageNotice: commands.getStorageNotice,
    },
    sync,
    errors: { describeError, friendlyMessage },
    notices: methods(noticeBus, 'publish', 'subscribe'),
    clockNotice: methods(clockNotice, 'current', 'subscribe', 'dismiss'),
    keyringNotice: methods(keyringNotice, 'current', 'subscribe'),
    sentLog,

    desktop: {
      getPlatform: commands.getPlatform,
      getHostName: hostName,
      setTrayTooltip: commands.setTrayTooltip,
      openUrl,
      // Deep-link deliveries are rare; their listener loads on demand.
      onDeepLinks: (handler) => import('./deep_link_listener').then((m) => m.listenForDeepLinks(handler)),
      onAppActions: listenForAppActions,
      checkConnection: commands.checkConnection,
      copyText,
      getTestSettings: commands.getTestSettings,
    },
    windows: {
      switcher,
      async showAndFocus() {
        const label = windows.current();
        await windows.show(label);
        await windows.setFocus(label);
      },
      async mainInFront() {
        return (await windows.isVisible(MAIN_LABEL)) && (await windows.isFocused(MAIN_LABEL));
      },
      canKeepOnTop: commands.canKeepWindowsOnTop,
      resumeInMain: askMainToResume,
    },
    activity: {
      getSystemIdleSeconds,
      getKnownIdleSeconds: knownIdleSeconds,
      getForegroundAppName: commands.getForegroundAppName,
    },
    notifications: notificationAccess,
    startAtLogin: {
      get: commands.getStartAtLogin,
      set: commands.setStartAtLogin,
      enableByDefault: commands.startAtLoginByDefault,
      onChange: commands.onStartAtLoginChange,
    },
    updater: {
      check: updater.check,
      downloadAndInstall: updater.downloadAndInstall,
      restart: processControl.restart,
    },
    build: { webBaseUrl: config.webBaseUrl, apiBaseUrl: config.apiBaseUrl, appVersion: APP_VERSION },
  };
}
