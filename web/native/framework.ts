// Typed wrappers of the framework operations the interface uses, as declared
// in src/shell/framework_op_table.h (checked by call_tables.test.ts). Each
// name is checked against the permission table on the native side.
import { invoke, listen } from './bridge';

export type WindowLabel = 'main' | 'mini-timer' | string;

export const windows = {
  list: () => invoke<string[]>('plugin:window|get_all_windows'),
  show: (label: WindowLabel) => invoke<null>('plugin:window|show', { label }),
  hide: (label: WindowLabel) => invoke<null>('plugin:window|hide', { label }),
  setFocus: (label: WindowLabel) => invoke<null>('plugin:window|set_focus', { label }),
  isVisible: (label: WindowLabel) => invoke<boolean>('plugin:window|is_visible', { label }),
  isFocused: (label: WindowLabel) => invoke<boolean>('plugin:window|is_focused', { label }),
  isAlwaysOnTop: (label: WindowLabel) => invoke<boolean>('plugin:window|is_always_on_top', { label }),
  setAlwaysOnTop: (label: WindowLabel, value: boolean) =>
    invoke<null>('plugin:window|set_always_on_top', { label, value }),
  startDragging: (label: WindowLabel) => invoke<null>('plugin:window|start_dragging', { label }),
  /** The label of the window whose page runs this code. */
  current: () => window.__kelvo?.label ?? 'main',
};

export interface WebviewWindowOptions {
  label: string;
  url: string;
  title: string;
  width: number;
  height: number;
  decorations: boolean;
  alwaysOnTop: boolean;
  resizable: boolean;
  skipTaskbar: boolean;
  focus: boolean;
}

/**
 * Asks for a new window. The outcome arrives as the event "window://created"
 * or "window://error" (payload: the error text) addressed to that label.
 */
export const createWebviewWindow = (options: WebviewWindowOptions) =>
  invoke<null>('plugin:webview|create_webview_window', { options });

export const openUrl = (url: string) => invoke<null>('plugin:opener|open_url', { url });

/** The computer's name: the pretty host name where the system has one, else the host name. */
export const hostName = () => invoke<string>('plugin:os|hostname');

export const deepLink = {
  getCurrent: () => invoke<string[] | null>('plugin:deep-link|get_current'),
  onOpenUrl: (handler: (urls: string[]) => void) =>
    listen<string[]>('deep-link://new-url', (e) => handler(e.payload)),
};

/** Actions asked of the main window from the desktop (launchers, shortcuts, scripts), held until taken. */
export const appActions = {
  takePending: () => invoke<string[]>('plugin:app-actions|take_pending'),
  onPending: (handler: () => void) => listen<null>('app-actions://pending', () => handler()),
};

/**
 * A button on a notification: pressing it activates the application's action
 * of that name ("open", or one of the page's actions), as the desktop's
 * launchers do. Where the notification server shows no buttons, they are left out.
 */
export interface NotificationButton {
  action: string;
  label: string;
}

export const notifications = {
  isPermissionGranted: () => invoke<boolean>('plugin:notification|is_permission_granted'),
  requestPermission: () =>
    invoke<'granted' | 'denied' | 'default'>('plugin:notification|request_permission'),
  notify: (title: string, body: string, actions: NotificationButton[] = []) =>
    invoke<null>('plugin:notification|notify', { options: actions.length > 0 ? { title, body, actions } : { title, body } }),
};

export const updater = {
  check: () => invoke<UpdateRecord | null>('plugin:updater|check'),
  downloadAndInstall: (rid: number) =>
    invoke<null>('plugin:updater|download_and_install', { rid }),
};

export interface UpdateRecord {
  rid: number;
  currentVersion: string;
  version: string;
  date: string;
  body: string;
  rawJson: unknown;
}

export const processControl = {
  exit: (code = 0) => invoke<null>('plugin:process|exit', { code }),
  restart: () => invoke<null>('plugin:process|restart'),
};
