// Stops the running timer once the computer has been idle for the policy's
// threshold, reports the idle stretch and tells the user. Lives in the main
// window's dashboard only.
import { useEffect, useRef } from 'preact/hooks';
import { useServices, type ActiveTimer, type DesktopAgentPolicy } from '../services';
import { uploadIdleInterval } from './activity_batch';
import { notifyIdlePause } from './idle_notification';

export const IDLE_CHECK_MS = 30_000;

interface Props {
  policy: DesktopAgentPolicy | null;
  timer: ActiveTimer | null;
  /** Runs after a completed idle stop (the dashboard polls its status). */
  afterStop: () => Promise<unknown> | void;
}

export function IdleAutoStop({ policy, timer, afterStop }: Props) {
  const services = useServices();
  const handledTimerId = useRef<ActiveTimer['id'] | null>(null);
  const afterStopRef = useRef(afterStop);
  afterStopRef.current = afterStop;

  const timerId = timer?.id ?? null;
  const enabled = policy?.idleDetection.enabled ?? false;
  const minutes = policy?.idleDetection.pauseTimerAfterMinutes ?? 0;
  const mode = policy?.activityTracking.mode ?? 'off';

  useEffect(() => {
    handledTimerId.current = null;
  }, [timerId]);

  useEffect(() => {
    // A threshold that is not a positive number would stop every timer at
    // the first check; such a policy leaves the loop off.
    if (timerId === null || !enabled || mode === 'off' || !(minutes > 0)) return;
    const threshold = minutes * 60;

    const check = async () => {
      if (handledTimerId.current === timerId) return;
      let idleSeconds: number;
      try {
        idleSeconds = await services.getSystemIdleSeconds();
      } catch {
        return;
      }
      // Another check may have handled the timer while this one read.
      if (idleSeconds < threshold || handledTimerId.current === timerId) return;
      handledTimerId.current = timerId;
      try {
        await services.stopTimer(timerId);
        await uploadIdleInterval(services, timerId, idleSeconds);
        await notifyIdlePause(services.notifications);
        await afterStopRef.current();
      } catch {
        // The next check runs the whole sequence again, the stop included.
        if (handledTimerId.current === timerId) handledTimerId.current = null;
      }
    };

    const every = setInterval(() => void check(), IDLE_CHECK_MS);
    return () => clearInterval(every);
  }, [services, timerId, enabled, minutes, mode]);

  return null;
}
