// Test support: a services record whose ERP, session and native parts are
// stand-ins (the bridge, the keychain and the hosted services cannot run in
// Vitest); the error catalogue and the consent rules are the real ones.
import { act, render } from '@testing-library/preact';
import type { ComponentChildren } from 'preact';
import { vi } from 'vitest';
import { ClockNotice } from '../../core/clock_notice';
import { KeyringNotice } from '../../core/keyring_notice';
import { describeError, friendlyMessage } from '../../core/errors';
import { SentLog } from '../../core/sent_log';
import { SyncLoops, type SyncPorts } from '../../core/sync/sync_loops';
import { Transport } from '../../core/transport';
import { memorySentLogPort } from '../../core/test_support/memory_sent_log';
import { makeProfile } from '../../core/test_support/profile';
import { consentSummary, needsNewConsent } from '../../core/workspace';
import { onOutboxChange, outboxRevision } from '../../native/outbox_changes';
import { WindowSwitcher, type MiniWindowOptions, type WindowOps } from '../mini_timer_switch';
import { ServicesContext, type NoticeListener, type StartAtLoginAccess, type UiServices } from '../services';

export { makeProfile };

interface FakeWindow {
  visible: boolean;
  onTop: boolean;
  focused: boolean;
  options?: MiniWindowOptions;
}

/**
 * Stand-in for the framework's windows (the native side cannot run in
 * Vitest): windows by label with their shown, on-top and focus state. A
 * creation answers like the native side, by the "window://created" event,
 * unless `creation` says otherwise.
 */
export function fakeWindows(creation: 'created' | 'error' | 'silent' | 'refused' = 'created') {
  const windows = new Map<string, FakeWindow>([['main', { visible: true, onTop: true, focused: true }]]);
  const listeners = new Map<string, Set<(payload: unknown) => void>>();
  const calls: string[] = [];
  const emit = (event: string, payload: unknown) => listeners.get(event)?.forEach((h) => h(payload));
  const get = (label: string) => {
    const w = windows.get(label);
    if (!w) throw `window not found: ${label}`;
    return w;
  };
  const ops: WindowOps = {
    list: async () => [...windows.keys()],
    show: async (l) => void (calls.push(`show ${l}`), (get(l).visible = true)),
    hide: async (l) => void (calls.push(`hide ${l}`), (get(l).visible = false), (get(l).focused = false)),
    setFocus: async (l) => {
      calls.push(`focus ${l}`);
      windows.forEach((w) => (w.focused = false));
      get(l).focused = true;
    },
    isVisible: async (l) => get(l).visible,
    setAlwaysOnTop: async (l, v) => void (calls.push(`on-top ${l} ${v}`), (get(l).onTop = v)),
    startDragging: async (l) => void calls.push(`drag ${l}`),
    create: async (options) => {
      calls.push(`create ${options.label}`);
      if (creation === 'refused') throw 'webview|create_webview_window not allowed on window "main"';
      if (creation === 'silent') return null;
      if (creation === 'error') {
        queueMicrotask(() => emit('window://error', 'a window can only show the application\'s own pages'));
        return null;
      }
      windows.set(options.label, { visible: true, onTop: options.alwaysOnTop, focused: options.focus, options });
      queueMicrotask(() => emit('window://created', options.label));
      return null;
    },
    listen: async (event, handler) => {
      if (!listeners.has(event)) listeners.set(event, new Set());
      listeners.get(event)!.add(handler);
      return () => listeners.get(event)!.delete(handler);
    },
  };
  return { ops, windows, calls, listeners };
}

/**
 * Stand-in for the autostart entry behind start at login, as the native side
 * keeps it: one state, a default that applies only while no choice was made,
 * and a change event after every change (`desktop` plays the desktop's own
 * settings).
 */
export function fakeStartAtLogin(initial = false) {
  // fail: true for a write that fails, or the refusal's own text.
  const state = { on: initial, decided: false, fail: false as boolean | string };
  const listeners = new Set<(on: boolean) => void>();
  const changed = (on: boolean) => {
    state.on = on;
    listeners.forEach((l) => l(on));
  };
  const access: StartAtLoginAccess = {
    get: vi.fn(async () => state.on),
    set: vi.fn(async (on: boolean) => {
      if (typeof state.fail === 'string') throw state.fail;
      if (state.fail) throw 'cannot write /home/u/.config/autostart/app.desktop: Permission denied';
      state.decided = true;
      changed(on);
      return state.on;
    }),
    enableByDefault: vi.fn(async () => {
      if (state.decided) return false;
      state.decided = true;
      changed(true);
      return true;
    }),
    onChange: async (handler) => {
      listeners.add(handler);
      return () => void listeners.delete(handler);
    },
  };
  return { access, state, desktop: changed, listeners };
}

/** The sync loops' own stand-ins (the status requests are the record's). */
export type FakeSyncPorts = Omit<SyncPorts, 'status' | 'network'>;

/**
 * Members to replace, group by group; a group that is not a plain record (the
 * sent log) is replaced whole. `syncPorts` replaces stand-ins under the real
 * sync loops the record carries.
 */
export type ServiceOverrides = { [K in keyof UiServices]?: Partial<UiServices[K]> } & {
  syncPorts?: Partial<FakeSyncPorts>;
};

const isPlainRecord = (value: unknown) =>
  typeof value === 'object' && value !== null && Object.getPrototypeOf(value) === Object.prototype;

/** The stand-in record with `layers` applied in order (a helper's own overrides, then its test's). */
export function fakeServices(...layers: ServiceOverrides[]) {
  const listeners = new Set<NoticeListener>();
  const notices: string[] = [];
  const store = new Map<string, string>();
  const clock = new ClockNotice();
  const keyring = new KeyringNotice();
  const syncPorts: FakeSyncPorts = {
    probe: vi.fn(async () => true),
    succeedsNow: vi.fn(async () => false),
    replayOutbox: vi.fn(async () => 0),
    outboxCount: vi.fn(async () => 0),
    outboxRevision,
    onOutboxChange,
  };
  const services: UiServices = {
    session: {
      createWatcher: () => ({ start: () => () => {}, refresh: async () => null }),
      passwordSignIn: vi.fn(async () => ({})),
      sendMagicLink: vi.fn(async () => undefined),
      isAuthCallbackUrl: (url) => url.startsWith('kelvo://auth'),
      completeBrowserSignIn: vi.fn(async () => null),
      getAccessToken: async () => 'token',
      currentSession: () => null,
      subscribe: () => () => {},
      signOut: vi.fn(async () => undefined),
    },
    identity: {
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
    },
    workspace: { resolve: async () => 'acme', needsNewConsent, consentSummary },
    api: {
      getMe: vi.fn(async () => makeProfile()),
      getActiveTimer: vi.fn(async () => null),
      getAttendanceToday: vi.fn(async () => ({ is_punched_in: false })),
      getTodaySummary: vi.fn(async () => ({ total_minutes: 0 })),
      listWorkspaces: vi.fn(async () => []),
      listMyProjects: vi.fn(async () => []),
      listMyTasks: vi.fn(async () => []),
      startTimer: vi.fn(async () => undefined),
      registerDevice: vi.fn(async () => undefined),
      errorStatus: (e) => (e as { status?: number })?.status,
      // Real requests to the record's API base with its token and identity, as they are at each send.
      transport: {
        send: (path, request) => {
          const { build, session, identity } = services;
          return new Transport({ apiBaseUrl: build.apiBaseUrl, session, identity }).send(path, request);
        },
      },
    },
    queue: {
      punchAttendance: vi.fn(async () => 'online' as const),
      stopTimer: vi.fn(async () => 'online' as const),
      isStopQueued: vi.fn(async () => false),
      storageNotice: async () => ({ outbox: 'ok' }),
    },
    // The real loops over the stand-in ports and the record's own status requests, read at each call,
    // so a test may replace either after this.
    sync: new SyncLoops({
      probe: () => syncPorts.probe(),
      succeedsNow: (limitMs) => syncPorts.succeedsNow(limitMs),
      replayOutbox: () => syncPorts.replayOutbox(),
      outboxCount: () => syncPorts.outboxCount(),
      outboxRevision: () => syncPorts.outboxRevision(),
      onOutboxChange: (listener) => syncPorts.onOutboxChange(listener),
      status: {
        getMe: () => services.api.getMe(),
        getActiveTimer: () => services.api.getActiveTimer(),
        getAttendanceToday: () => services.api.getAttendanceToday(),
        getTodaySummary: () => services.api.getTodaySummary(),
      },
    }),
    errors: { describeError, friendlyMessage },
    notices: {
      publish: (text, kind = 'info') => {
        notices.push(text);
        listeners.forEach((l) => l(text, kind));
      },
      subscribe: (listener) => {
        listeners.add(listener);
        return () => listeners.delete(listener);
      },
    },
    clockNotice: {
      current: () => clock.current(),
      subscribe: (listener) => clock.subscribe(listener),
      dismiss: () => clock.dismiss(),
    },
    keyringNotice: {
      current: () => keyring.current(),
      subscribe: (listener) => keyring.subscribe(listener),
    },
    sentLog: new SentLog(memorySentLogPort()),
    desktop: {
      getPlatform: async () => 'linux',
      getHostName: vi.fn(async () => 'anna-thinkpad'),
      setTrayTooltip: vi.fn(async () => undefined),
      openUrl: vi.fn(async () => null),
      onDeepLinks: async () => () => {},
      onAppActions: async () => () => {},
      checkConnection: vi.fn(async () => ({ step: 'ok' as const, host: '127.0.0.1:9', proxy: '', detail: '' })),
      copyText: vi.fn(async () => undefined),
      getTestSettings: vi.fn(async () => ({})),
    },
    windows: {
      switcher: new WindowSwitcher({
        windows: fakeWindows().ops,
        publishError: (text) => notices.push(text),
        friendlyMessage: (raw) => friendlyMessage(raw),
        pageUrl: () => ({ origin: 'kelvo-app://localhost', pathname: '/' }),
      }),
      showAndFocus: vi.fn(async () => {}),
      mainInFront: vi.fn(async () => false),
      canKeepOnTop: vi.fn(async () => true),
      resumeInMain: vi.fn(async () => undefined),
    },
    activity: {
      getSystemIdleSeconds: vi.fn(async () => 0),
      getKnownIdleSeconds: vi.fn(async () => 0),
      getForegroundAppName: vi.fn(async () => null),
    },
    notifications: {
      permission: () => 'granted',
      isPermissionGranted: vi.fn(async () => true),
      requestPermission: vi.fn(async () => 'granted'),
      notify: vi.fn(async () => null),
    },
    startAtLogin: fakeStartAtLogin().access,
    updater: { check: async () => null, downloadAndInstall: async () => null, restart: async () => null },
    build: { webBaseUrl: 'https://erp.example.test', apiBaseUrl: 'http://127.0.0.1:9/api/v1', appVersion: '0.1.0' },
  };
  for (const [key, value] of layers.flatMap((layer) => Object.entries(layer))) {
    if (key === 'syncPorts') {
      Object.assign(syncPorts, value);
      continue;
    }
    const group = key as keyof UiServices;
    // A misspelt group would leave the stand-in in place and the test asserting on the wrong object.
    if (!(group in services)) throw new Error(`fakeServices: no group "${key}"`);
    Object.assign(services, { [group]: isPlainRecord(value) ? { ...services[group], ...value } : value });
  }
  return { services, notices, store, clock, keyring, syncPorts };
}

export function renderWith(services: UiServices, ui: ComponentChildren) {
  return render(<ServicesContext.Provider value={services}>{ui}</ServicesContext.Provider>);
}

/** Lets pending answers and the renders they cause run (real timers only). */
export const settle = () => act(() => new Promise<void>((resolve) => setTimeout(resolve, 0)));
