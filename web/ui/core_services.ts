// Wires the screens' services to the real agent core and native side. Only
// the app's entry loads this module: importing the core evaluates the
// build-time configuration and creates this window's instances.
import {
  ApiClientError,
  SessionWatcher,
  apiClient,
  config,
  consentSummary,
  describeError,
  friendlyMessage,
  identity,
  isApiReachable,
  needsNewConsent,
  noticeBus,
  punchAttendance,
  registerDevice,
  replayOutbox,
  resolveWorkspace,
  sessionManager,
  stopTimer,
} from '../core';
import * as commands from '../native/commands';
import { openUrl, processControl, updater, windows } from '../native/framework';
import type { SessionWatcherHandle, UiServices } from './services';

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

export function createCoreServices(): UiServices {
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
    isApiReachable,
    replayOutbox,
    outboxCount: commands.outboxCount,
    publishNotice: (text, kind) => noticeBus.publish(text, kind),
    subscribeNotices: (listener) => noticeBus.subscribe(listener),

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
    checkForUpdate: updater.check,
    downloadAndInstall: updater.downloadAndInstall,
    restart: processControl.restart,

    webBaseUrl: config.webBaseUrl,
  };
}
