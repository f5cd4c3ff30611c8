import { describe, expect, it, vi } from 'vitest';
import type { NotificationAccess } from '../services';
import type { ActionOutcome } from './action_desk';
import { actionReporter } from './action_report';

const refused = { refused: { title: 'Already punched in', message: "You're already punched in." } };
const failed = { failed: { title: 'Server error', message: 'Try again shortly.' } };

function services(notificationsWork: boolean) {
  const notifications: NotificationAccess = {
    permission: () => 'default',
    isPermissionGranted: vi.fn(async () => notificationsWork),
    requestPermission: vi.fn(async () => (notificationsWork ? 'granted' : 'denied')),
    notify: vi.fn(async () => null),
  };
  return { notifications, notices: { publish: vi.fn() }, windows: { showAndFocus: vi.fn(async () => {}) } };
}

describe('actionReporter', () => {
  it.each([
    // outcome, window hidden, notifications work, notification, window notice, window shown
    [{ done: 'Punched out' }, true, true, ['Kelvo Time', 'Punched out'], null, false],
    [refused, true, true, ['Already punched in', "You're already punched in."], null, false],
    [failed, true, true, ['Server error', 'Try again shortly.'], null, false],
    [{ done: null }, true, true, null, null, false],
    // Shown: the screen said it already, except for a refusal, which no button press could cause.
    [{ done: 'Punched out' }, false, true, null, null, false],
    [failed, false, true, null, null, false],
    [refused, false, true, null, ["You're already punched in.", 'error'], false],
    // No notification on this desktop: the window comes forward with the notice.
    [{ done: 'Punched out' }, true, false, null, ['Punched out', 'info'], true],
    [failed, true, false, null, ['Try again shortly.', 'error'], true],
  ] as Array<[ActionOutcome, boolean, boolean, string[] | null, string[] | null, boolean]>)(
    '%o hidden=%s notifications=%s',
    async (outcome, hidden, notificationsWork, notification, notice, shown) => {
      const s = services(notificationsWork);
      await actionReporter(s, () => hidden)('punch-out', outcome);
      if (notification) expect(s.notifications.notify).toHaveBeenCalledWith(...notification);
      else expect(s.notifications.notify).not.toHaveBeenCalled();
      if (notice) expect(s.notices.publish).toHaveBeenCalledWith(...notice);
      else expect(s.notices.publish).not.toHaveBeenCalled();
      expect(s.windows.showAndFocus).toHaveBeenCalledTimes(shown ? 1 : 0);
    },
  );
});
