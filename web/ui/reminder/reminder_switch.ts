// The "Remind me when no timer is running" switch, kept on this device (the
// webview's storage in the agent's data folder) across sign-outs and
// workspaces: on unless the user turned it off here.
export const REMINDER_SWITCH_KEY = 'kelvo:no-timer-reminder:v1';

export function reminderSwitchOn(storage: Storage = localStorage): boolean {
  try {
    return storage.getItem(REMINDER_SWITCH_KEY) !== 'off';
  } catch {
    return true;
  }
}

export function setReminderSwitch(on: boolean, storage: Storage = localStorage): void {
  storage.setItem(REMINDER_SWITCH_KEY, on ? 'on' : 'off');
}
