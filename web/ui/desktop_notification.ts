// A desktop notification from the page, shown only with permission.
import type { NotificationAccess } from './services';

/** Resolves with whether the notification went to the desktop. */
export async function notifyDesktop(notifications: NotificationAccess, title: string, body: string): Promise<boolean> {
  const page = notifications.permission();
  // A decided page permission stands; only while undecided is the framework asked.
  let granted = page === 'default' ? await notifications.isPermissionGranted() : page === 'granted';
  if (!granted) granted = (await notifications.requestPermission()) === 'granted';
  if (granted) await notifications.notify(title, body);
  return granted;
}
