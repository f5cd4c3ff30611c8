// The system notification after an idle stop, shown only with permission.
import type { NotificationAccess } from '../services';

export const IDLE_NOTICE_TITLE = 'Kelvo Time';
export const IDLE_NOTICE_BODY = 'Timer paused — you were idle.';

export async function notifyIdlePause(notifications: NotificationAccess): Promise<void> {
  const page = notifications.permission();
  // A decided page permission stands; only while undecided is the framework asked.
  let granted = page === 'default' ? await notifications.isPermissionGranted() : page === 'granted';
  if (!granted) granted = (await notifications.requestPermission()) === 'granted';
  if (granted) await notifications.notify(IDLE_NOTICE_TITLE, IDLE_NOTICE_BODY);
}
