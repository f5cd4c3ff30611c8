// Test support: a services record whose ERP, session and native parts are
// stand-ins (the bridge, the keychain and the hosted services cannot run in
// Vitest); the error catalogue and the consent rules are the real ones.
import { act, render } from '@testing-library/preact';
import type { ComponentChildren } from 'preact';
import { vi } from 'vitest';
import { describeError, friendlyMessage } from '../core/errors';
import { consentSummary, needsNewConsent } from '../core/workspace';
import { ServicesContext, type MeProfile, type NoticeListener, type UiServices } from './services';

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

export function fakeServices(overrides: Partial<UiServices> = {}) {
  const listeners = new Set<NoticeListener>();
  const notices: string[] = [];
  const store = new Map<string, string>();
  const services: UiServices = {
    createSessionWatcher: () => ({ start: () => () => {}, refresh: async () => null }),
    passwordSignIn: vi.fn(async () => ({})),
    sendMagicLink: vi.fn(async () => undefined),
    isAuthCallbackUrl: (url) => url.startsWith('kelvo://auth'),
    completeBrowserSignIn: vi.fn(async () => null),
    getAccessToken: async () => 'token',
    currentSession: () => null,
    subscribeSession: () => () => {},
    signOut: vi.fn(async () => undefined),
    resolveWorkspace: async () => 'acme',
    needsNewConsent,
    consentSummary,
    registerDevice: vi.fn(async () => undefined),
    getPlatform: async () => 'linux',
    currentWorkspaceSlug: () => store.get('slug') ?? 'acme',
    storeWorkspaceSlug: (slug) => void store.set('slug', slug),
    deviceId: () => '4f1c2a9e-0b7d-4c55-9a3e-2d8f6b1e7c90',
    isDeviceRegistered: () => store.get('registered') === 'true',
    markDeviceRegistered: () => void store.set('registered', 'true'),
    consentedMode: () => store.get('consent') ?? null,
    storeConsentedMode: (mode) => void store.set('consent', mode),
    resetRegistration: () => {
      store.delete('registered');
      store.delete('consent');
    },
    adoptServerRegistration: (r) => {
      store.set('registered', 'true');
      store.set('consent', r.consent_mode);
    },
    getMe: vi.fn(async () => makeProfile()),
    getActiveTimer: vi.fn(async () => null),
    getAttendanceToday: vi.fn(async () => ({ is_punched_in: false })),
    getTodaySummary: vi.fn(async () => ({ total_minutes: 0 })),
    listWorkspaces: vi.fn(async () => []),
    listMyProjects: vi.fn(async () => []),
    listMyTasks: vi.fn(async () => []),
    startTimer: vi.fn(async () => undefined),
    errorStatus: (e) => (e as { status?: number })?.status,
    punchAttendance: vi.fn(async () => 'online' as const),
    stopTimer: vi.fn(async () => 'online' as const),
    isApiReachable: vi.fn(async () => true),
    replayOutbox: vi.fn(async () => 0),
    outboxCount: vi.fn(async () => 0),
    publishNotice: (text, kind = 'info') => {
      notices.push(text);
      listeners.forEach((l) => l(text, kind));
    },
    subscribeNotices: (listener) => {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
    describeError,
    friendlyMessage,
    setTrayTooltip: vi.fn(async () => undefined),
    openUrl: vi.fn(async () => null),
    showAndFocusWindow: vi.fn(async () => {}),
    onDeepLinks: async () => () => {},
    checkForUpdate: async () => null,
    downloadAndInstall: async () => null,
    restart: async () => null,
    webBaseUrl: 'https://erp.example.test',
    ...overrides,
  };
  return { services, notices, store };
}

export function renderWith(services: UiServices, ui: ComponentChildren) {
  return render(<ServicesContext.Provider value={services}>{ui}</ServicesContext.Provider>);
}

/** Lets pending answers and the renders they cause run (real timers only). */
export const settle = () => act(() => new Promise<void>((resolve) => setTimeout(resolve, 0)));
