// Typed wrappers of the agent's native commands. Each passes exactly the
// argument object its row in src/agent/command_table.h declares (checked by
// call_tables.test.ts) and rejects with the command's error text.
import { invoke, listen } from './bridge';
import { outboxChanged } from './outbox_changes';

/** One queued action as the native outbox returns it. */
export interface OutboxItem {
  id: number;
  kind: string;
  payload: string;
  idempotency_key: string;
  attempts: number;
}

/** The stored secret, or null when nothing is stored under the account. */
export async function keychainGet(account: string): Promise<string | null> {
  const value = await invoke<string | null | undefined>('keychain_get', { account });
  return value ?? null;
}

export async function keychainSet(account: string, secret: string): Promise<void> {
  await invoke<null>('keychain_set', { account, secret });
}

export async function keychainDelete(account: string): Promise<void> {
  await invoke<null>('keychain_delete', { account });
}

/** Stores an action; resolves with its row id. */
export function outboxEnqueue(kind: string, payload: string, idempotencyKey: string): Promise<number> {
  return invoke<number>('outbox_enqueue', { kind, payload, idempotencyKey }).finally(outboxChanged);
}

/** Every stored action, lowest id first. */
export function outboxListPending(): Promise<OutboxItem[]> {
  return invoke<OutboxItem[]>('outbox_list_pending');
}

export async function outboxRemove(id: number): Promise<void> {
  await invoke<null>('outbox_remove', { id }).finally(outboxChanged);
}

export function outboxCount(): Promise<number> {
  return invoke<number>('outbox_count');
}

export async function outboxIncrementAttempts(id: number): Promise<void> {
  await invoke<null>('outbox_increment_attempts', { id });
}

/** One row of the sent log, as stored. */
export interface SentLogRow {
  id: number;
  /** ms since the epoch, when the row was stored. */
  recorded_at: number;
  entry: string;
}

/** Stores one entry of what was sent; resolves with its row id. */
export function sentLogAdd(entry: string): Promise<number> {
  return invoke<number>('sent_log_add', { entry });
}

/** The last seven days' rows, newest first. */
export function sentLogList(): Promise<SentLogRow[]> {
  return invoke<SentLogRow[]>('sent_log_list');
}

export async function sentLogClear(): Promise<void> {
  await invoke<null>('sent_log_clear');
}

export function getPlatform(): Promise<string> {
  return invoke<string>('get_platform');
}

/** The frontmost application's name, or null when unknown. */
export async function getForegroundAppName(): Promise<string | null> {
  const name = await invoke<string | null | undefined>('get_foreground_app_name');
  return name ?? null;
}

/** Sets the tray icon's tooltip and the text beside it. */
export async function setTrayTooltip(tooltip: string): Promise<void> {
  await invoke<null>('set_tray_tooltip', { tooltip });
}

/** Whether the agent starts at login: its autostart entry is there and not turned off. */
export function getStartAtLogin(): Promise<boolean> {
  return invoke<boolean>('get_start_at_login');
}

/** The user's choice; resolves with the state the entry has afterwards. */
export function setStartAtLogin(enabled: boolean): Promise<boolean> {
  return invoke<boolean>('set_start_at_login', { enabled });
}

/** After the first registration: true when it was turned on now (no choice had been made). */
export function startAtLoginByDefault(): Promise<boolean> {
  return invoke<boolean>('start_at_login_by_default');
}

/** The state after every change, from the tray, a page or the desktop's own settings. */
export function onStartAtLoginChange(handler: (enabled: boolean) => void): Promise<() => void> {
  return listen<boolean>('start-at-login://changed', (e) => handler(e.payload === true));
}

/** Whether the desktop honours keeping a window above the others (not under GTK's Wayland backend). */
export function canKeepWindowsOnTop(): Promise<boolean> {
  return invoke<boolean>('can_keep_windows_on_top');
}

/** Periods a test build shortens, from its environment; other builds answer with none. */
export interface TestSettings {
  /** The active stretch before the no-timer reminder, in seconds. */
  noTimerReminderSeconds?: number;
}

export async function getTestSettings(): Promise<TestSettings> {
  const settings = await invoke<unknown>('get_test_settings');
  return settings && typeof settings === 'object' ? (settings as TestSettings) : {};
}

/** How the outbox was found at start: sound, damaged and replaced by a new one, or not usable at all. */
export type StorageNotice =
  | { outbox: 'ok' }
  | { outbox: 'replaced'; damagedBefore: number }
  | { outbox: 'unavailable'; reason: 'disk_full' | 'not_writable' };

export async function getStorageNotice(): Promise<StorageNotice> {
  const notice = await invoke<unknown>('get_storage_notice');
  const fields = (notice && typeof notice === 'object' ? notice : {}) as Record<string, unknown>;
  if (fields.outbox === 'replaced' && typeof fields.damagedBefore === 'number') {
    return { outbox: 'replaced', damagedBefore: fields.damagedBefore };
  }
  if (fields.outbox === 'unavailable') {
    return { outbox: 'unavailable', reason: fields.reason === 'disk_full' ? 'disk_full' : 'not_writable' };
  }
  return { outbox: 'ok' };
}

/** The first step that failed on the way to the API, as the native check names it. */
export type ConnectionStep =
  | 'ok'
  | 'name'
  | 'proxy_unreachable'
  | 'proxy_refused'
  | 'proxy_auth'
  | 'refused'
  | 'timeout'
  | 'certificate'
  | 'http'
  | 'other';

const CONNECTION_STEPS: readonly string[] = [
  'ok',
  'name',
  'proxy_unreachable',
  'proxy_refused',
  'proxy_auth',
  'refused',
  'timeout',
  'certificate',
  'http',
  'other',
];

/** One run of the native connection check against the configured API address. */
export interface ConnectionCheck {
  step: ConnectionStep;
  /** The API host checked. */
  host: string;
  /** The proxy used, without credentials; "" when the request went direct. */
  proxy: string;
  /** For "certificate": the issuer's common name ("" when unknown). */
  issuer?: string;
  /** For "http": the status the API answered. */
  status?: number;
  /** Plain lines for IT; never shown as the on-screen explanation. */
  detail: string;
}

export const MALFORMED_CHECK_DETAIL = 'The connection check gave an answer of an unexpected form.';

/** The native answer as a `ConnectionCheck`; one of another shape becomes an "other" step. */
export function connectionCheckFrom(value: unknown): ConnectionCheck {
  const malformed: ConnectionCheck = { step: 'other', host: '', proxy: '', detail: MALFORMED_CHECK_DETAIL };
  if (!value || typeof value !== 'object' || Array.isArray(value)) return malformed;
  const v = value as Record<string, unknown>;
  const optionalText = (field: unknown) => field === undefined || typeof field === 'string';
  if (typeof v.step !== 'string' || !CONNECTION_STEPS.includes(v.step)) return malformed;
  if (typeof v.detail !== 'string' || !optionalText(v.host) || !optionalText(v.proxy) || !optionalText(v.issuer)) {
    return malformed;
  }
  if (v.status !== undefined && !(Number.isInteger(v.status) && (v.status as number) >= 100 && (v.status as number) <= 599)) {
    return malformed;
  }
  const check: ConnectionCheck = {
    step: v.step as ConnectionStep,
    host: (v.host as string | undefined) ?? '',
    proxy: (v.proxy as string | undefined) ?? '',
    detail: v.detail,
  };
  if (check.step === 'certificate') check.issuer = (v.issuer as string | undefined) ?? '';
  if (check.step === 'http' && v.status !== undefined) check.status = v.status as number;
  return check;
}

/** Runs the native connection check once; rejects with the error text when it could not run. */
export async function checkConnection(): Promise<ConnectionCheck> {
  return connectionCheckFrom(await invoke<unknown>('check_connection'));
}
