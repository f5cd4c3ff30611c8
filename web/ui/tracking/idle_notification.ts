// The system notification after an idle stop, shown only with permission.
// Where the stop can be resumed, it offers that (the application's
// resume-timer action, on notification servers that show buttons).
import type { NotificationButton } from '../../native/framework';
import { notifyDesktop } from '../desktop_notification';
import type { NotificationAccess } from '../services';

export const IDLE_NOTICE_TITLE = 'Kelvo Time';
export const IDLE_NOTICE_BODY = 'Timer paused — you were idle.';
export const RESUME_TIMER = 'Resume timer';
export const IDLE_NOTICE_BUTTONS: NotificationButton[] = [{ action: 'resume-timer', label: RESUME_TIMER }];

export async function notifyIdlePause(notifications: NotificationAccess, resumable = false): Promise<void> {
  await notifyDesktop(notifications, IDLE_NOTICE_TITLE, IDLE_NOTICE_BODY, resumable ? IDLE_NOTICE_BUTTONS : undefined);
}
