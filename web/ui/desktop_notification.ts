// A desktop notification from the page, shown only with permission.
import type { NotificationButton } from '../native/framework';
import type { NotificationAccess } from './services';

/** Resolves with whether the notification went to the desktop. */
export async function notifyDesktop(
  notifications: NotificationAccess,
  title: string,
  body: string,
  actions?: NotificationButton[],
): Promise<boolean> {
  const page = notifications.permission();
  // A decided page permission stands; only while undecided is the framework asked.
  let granted = page === 'default' ? await notifications.isPermissionGranted() : page === 'granted';
  if (!granted) granted = (await notifications.requestPermission()) === 'granted';
  if (granted) await (actions ? notifications.notify(title, body, actions) : notifications.notify(title, body));
  return granted;
}
