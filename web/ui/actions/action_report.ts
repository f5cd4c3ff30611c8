// Tells the user what a desktop action came to. With the window hidden (in
// the tray, behind the mini timer) that is a desktop notification; with it
// shown, the screen already says it where the button is, as after a press,
// and only a refusal, which no press could cause, needs the window's notice.
import { notifyDesktop } from '../desktop_notification';
import { pageHidden } from '../page_visibility';
import type { ServicesPick, UiServices } from '../services';
import type { ActionOutcome } from './action_desk';

export const NOTIFICATION_TITLE = 'Kelvo Time';

type ReportServices = ServicesPick<{ notices: 'publish'; windows: 'showAndFocus' }> & Pick<UiServices, 'notifications'>;

/** The notification's title and text; null when there is nothing to say. */
export function notificationOf(outcome: ActionOutcome): { title: string; body: string } | null {
  if ('done' in outcome) return outcome.done === null ? null : { title: NOTIFICATION_TITLE, body: outcome.done };
  const error = 'refused' in outcome ? outcome.refused : outcome.failed;
  return { title: error.title, body: error.message };
}

export function actionReporter(services: ReportServices, hidden: () => boolean = pageHidden) {
  return async (_action: unknown, outcome: ActionOutcome): Promise<void> => {
    const note = notificationOf(outcome);
    if (!note) return;
    const kind = 'done' in outcome ? 'info' : 'error';
    if (!hidden()) {
      if ('refused' in outcome) services.notices.publish(note.body, kind);
      return;
    }
    const sent = await notifyDesktop(services.notifications, note.title, note.body).catch(() => false);
    if (sent) return;
    // No notification can be shown on this desktop: the window says it instead.
    services.notices.publish(note.body, kind);
    await services.windows.showAndFocus();
  };
}
