// "Remind me when no timer is running": kept on this device.
import { useState } from 'preact/hooks';
import { ToggleSwitch } from '../components/ToggleSwitch';
import { reminderSwitchOn, setReminderSwitch } from '../reminder/reminder_switch';

export const REMINDER_LABEL = 'Remind me when no timer is running';

export function ReminderSwitch() {
  const [on, setOn] = useState(() => reminderSwitchOn());
  return (
    <ToggleSwitch
      label={REMINDER_LABEL}
      checked={on}
      onChange={(value) => {
        setReminderSwitch(value);
        setOn(value);
      }}
    />
  );
}
