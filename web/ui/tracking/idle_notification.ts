// The system notification after an idle stop, shown only with permission.
import { notifyDesktop } from '../desktop_notification';
import type { NotificationAccess } from '../services';

export const IDLE_NOTICE_TITLE = 'Kelvo Time';
export const IDLE_NOTICE_BODY = 'Timer paused — you were idle.';

export async function notifyIdlePause(notifications: NotificationAccess): Promise<void> {
  await notifyDesktop(notifications, IDLE_NOTICE_TITLE, IDLE_NOTICE_BODY);
}
