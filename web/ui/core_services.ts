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
  apiSucceedsNow,
  isApiReachable,
  isStopQueued,
  needsNewConsent,
  noticeBus,
  punchAttendance,
  registerDevice,
  replayOutbox,
  resolveWorkspace,
  sentLog,
  sessionManager,
  stopTimer,
} from '../core';
import * as commands from '../native/commands';
import { copyText } from './clipboard';
import { listen } from '../native/bridge';
import { createWebviewWindow, hostName, notifications, openUrl, processControl, updater, windows } from '../native/framework';
import { knownIdleSeconds } from '../native/idle_availability';
import { MAIN_LABEL, WindowSwitcher, installWindowSwitcher, type WindowOps } from './mini_timer_switch';
import { listenForAppActions } from './actions/app_action_listener';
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

export function createCoreServices(): UiServices {
  const windowSwitcher = new WindowSwitcher({
    windows: windowOps,
    publishError: (text) => noticeBus.publish(text, 'error'),
    friendlyMessage: (raw) => friendlyMessage(raw),
    pageUrl: () => ({ origin: window.location.origin, pathname: window.location.pathname }),
  });
  // The timer panel's collapse control reaches the switcher through its module.
  installWindowSwitcher(windowSwitcher);
  return {
    createSessionWatcher,
    passwordSignIn: (email, password) => sessionManager.passwordSignIn(email, password),
    sendMagicLink: (email) => sessionManager.sendMagicLink(email),
    isAuthCallbackUrl: (url) => sessionManager.isAuthCallbackUrl(url),
    completeBrowserSignIn: (url) => sessionManager.completeBrowserSignIn(url),
    getAccessToken: () => sessionManager.getAccessToken(),
    currentSession: () => sessionManager.currentSession(),
    subscribeSession: (listener) => sessionManager.subscribe(listener),
    signOut: () => sessionManager.signOut(),

    resolveWorkspace,
    needsNewConsent,
    consentSummary,
    registerDevice,
    getPlatform: commands.getPlatform,
    getHostName: hostName,

    currentWorkspaceSlug: () => identity.currentWorkspaceSlug(),
    storeWorkspaceSlug: (slug) => identity.storeWorkspaceSlug(slug),
    deviceId: () => identity.deviceId(),
    isDeviceRegistered: () => identity.isDeviceRegistered(),
    markDeviceRegistered: () => identity.markDeviceRegistered(),
    consentedMode: () => identity.consentedMode(),
    storeConsentedMode: (mode) => identity.storeConsentedMode(mode),
    resetRegistration: () => identity.resetRegistration(),
    adoptServerRegistration: (registration) => identity.adoptServerRegistration(registration),

    getMe: () => apiClient.getMe(),
    getActiveTimer: () => apiClient.getActiveTimer(),
    getAttendanceToday: () => apiClient.getAttendanceToday(),
    getTodaySummary: () => apiClient.getTodaySummary(),
    listWorkspaces: () => apiClient.listWorkspaces(),
    listMyProjects: () => apiClient.listMyProjects(),
    listMyTasks: () => apiClient.listMyTasks(),
    startTimer: (taskId, note, billable) => apiClient.startTimer(taskId, note, billable),
    errorStatus: (error) => (error instanceof ApiClientError ? error.status : undefined),

    punchAttendance,
    stopTimer,
    isStopQueued,
    isApiReachable,
    apiSucceedsNow,
    replayOutbox,
    outboxCount: commands.outboxCount,
    publishNotice: (text, kind) => noticeBus.publish(text, kind),
    subscribeNotices: (listener) => noticeBus.subscribe(listener),
    clockNotice: () => clockNotice.current(),
    subscribeClockNotice: (listener) => clockNotice.subscribe(listener),
    dismissClockNotice: () => clockNotice.dismiss(),

    describeError,
    friendlyMessage,

    setTrayTooltip: commands.setTrayTooltip,
    openUrl,
    async showAndFocusWindow() {
      const label = windows.current();
      await windows.show(label);
      await windows.setFocus(label);
    },
    // Deep-link deliveries are rare; their listener loads on demand.
    onDeepLinks: (handler) => import('./deep_link_listener').then((m) => m.listenForDeepLinks(handler)),
    onAppActions: listenForAppActions,
    checkForUpdate: updater.check,
    checkConnection: commands.checkConnection,
    copyText,
    downloadAndInstall: updater.downloadAndInstall,
    restart: processControl.restart,

    getSystemIdleSeconds: commands.getSystemIdleSeconds,
    getKnownIdleSeconds: knownIdleSeconds,
    async mainWindowInFront() {
      return (await windows.isVisible(MAIN_LABEL)) && (await windows.isFocused(MAIN_LABEL));
    },
    getTestSettings: commands.getTestSettings,
    getForegroundAppName: commands.getForegroundAppName,
    notifications: notificationAccess,
    sentLog,
    windowSwitcher,
    canKeepWindowsOnTop: commands.canKeepWindowsOnTop,
    startAtLogin: {
      get: commands.getStartAtLogin,
      set: commands.setStartAtLogin,
      enableByDefault: commands.startAtLoginByDefault,
      onChange: commands.onStartAtLoginChange,
    },

    webBaseUrl: config.webBaseUrl,
    apiBaseUrl: config.apiBaseUrl,
    appVersion: APP_VERSION,
  };
}
