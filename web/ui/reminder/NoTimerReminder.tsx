// Runs the no-timer reminder while the dashboard shows: it reads the
// dashboard's status, the switch, the idle figure and the main window, and
// notifies with the buttons "Start timer" (the application's start-timer
// action) and "Open Kelvo Time" (its open action).
import { useEffect, useRef } from 'preact/hooks';
import type { NotificationButton } from '../../native/framework';
import { NOTIFICATION_TITLE } from '../actions/action_report';
import { notifyDesktop } from '../desktop_notification';
import { useServices, type ActiveTimer, type DesktopAgentPolicy } from '../services';
import { NoTimerReminder as Reminder, REMINDER_ACTIVE_MS } from './no_timer_reminder';
import { reminderSwitchOn } from './reminder_switch';

export const REMINDER_TEXT = "You're clocked in, but no timer is running.";
export const REMINDER_BUTTONS: NotificationButton[] = [
  { action: 'start-timer', label: 'Start timer' },
  { action: 'open', label: 'Open Kelvo Time' },
];
// Where the policy sets no idle threshold, a user this long without input is away.
export const FALLBACK_IDLE_MINUTES = 5;

interface Props {
  policy: DesktopAgentPolicy;
  timer: ActiveTimer | null;
  punchedIn: boolean;
}

export function NoTimerReminder({ policy, timer, punchedIn }: Props) {
  const services = useServices();
  const latest = useRef({ policy, timer, punchedIn });
  latest.current = { policy, timer, punchedIn };
  const reminder = useRef<Reminder | null>(null);

  useEffect(() => {
    let stop: (() => void) | null = null;
    let gone = false;
    void services
      .desktop.getTestSettings()
      .catch(() => ({}) as { noTimerReminderSeconds?: number })
      .then(({ noTimerReminderSeconds }) => {
        if (gone) return;
        const activeMs = noTimerReminderSeconds ? noTimerReminderSeconds * 1000 : REMINDER_ACTIVE_MS;
        reminder.current = new Reminder(
          {
            state: () => {
              const { policy, timer, punchedIn } = latest.current;
              // Where the workspace keeps timers off the desktop, "Start timer" could not work.
              return { wanted: punchedIn && policy.timeTrackingFromDesktop && reminderSwitchOn(), timerRunning: !!timer };
            },
            idleSeconds: () => services.activity.getKnownIdleSeconds(),
            idleThresholdSeconds: () => {
              const minutes = latest.current.policy.idleDetection.pauseTimerAfterMinutes;
              return (minutes > 0 ? minutes : FALLBACK_IDLE_MINUTES) * 60;
            },
            windowInFront: () => services.windows.mainInFront(),
            remind: () => notifyDesktop(services.notifications, NOTIFICATION_TITLE, REMINDER_TEXT, REMINDER_BUTTONS),
          },
          activeMs,
        );
        stop = reminder.current.start();
      });
    return () => {
      gone = true;
      stop?.();
      reminder.current = null;
    };
  }, [services]);

  // A timer seen between checks (started and stopped within one) counts too.
  const timerId = timer?.id ?? null;
  useEffect(() => {
    if (timerId !== null) reminder.current?.timerRan();
  }, [timerId]);

  return null;
}
