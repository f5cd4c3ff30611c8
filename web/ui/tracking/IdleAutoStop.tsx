// Stops the running timer once the computer has been idle for the policy's
// threshold, reports the idle stretch and tells the user; the stop is kept
// so that one press resumes it. Lives in the main window's dashboard only.
import { useEffect, useRef } from 'preact/hooks';
import { every } from '../../core/scheduler';
import { useServices, type ActiveTimer, type DesktopAgentPolicy } from '../services';
import { uploadIdleInterval } from './activity_batch';
import { notifyIdlePause } from './idle_notification';
import { recordIdleStop } from './idle_stop';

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
  // The stop has gone out or been queued, the idle upload has not: only the
  // upload is tried again, so an offline idle stop queues one stop, not one a check.
  const uploadDue = useRef<{ timerId: ActiveTimer['id']; idleSeconds: number } | null>(null);
  const afterStopRef = useRef(afterStop);
  afterStopRef.current = afterStop;
  const timerRef = useRef(timer);
  timerRef.current = timer;

  const timerId = timer?.id ?? null;
  const enabled = policy?.idleDetection.enabled ?? false;
  const minutes = policy?.idleDetection.pauseTimerAfterMinutes ?? 0;
  const mode = policy?.activityTracking.mode ?? 'off';

  useEffect(() => {
    handledTimerId.current = null;
    uploadDue.current = null;
  }, [timerId]);

  useEffect(() => {
    // A threshold that is not a positive number would stop every timer at
    // the first check; such a policy leaves the loop off.
    if (timerId === null || !enabled || mode === 'off' || !(minutes > 0)) return;
    const threshold = minutes * 60;
    let resumable = false;

    const finish = async (idleSeconds: number) => {
      try {
        await uploadIdleInterval(services, timerId, idleSeconds, mode);
      } catch (failure) {
        uploadDue.current = { timerId, idleSeconds };
        throw failure;
      }
      uploadDue.current = null;
      await notifyIdlePause(services.notifications, resumable).catch(() => undefined);
      await afterStopRef.current();
    };

    const check = async () => {
      if (handledTimerId.current === timerId) return;
      const due = uploadDue.current;
      if (due?.timerId === timerId) {
        handledTimerId.current = timerId;
        await finish(due.idleSeconds).catch(() => {
          if (handledTimerId.current === timerId) handledTimerId.current = null;
        });
        return;
      }
      let idleSeconds: number;
      try {
        idleSeconds = await services.activity.getSystemIdleSeconds();
      } catch {
        return;
      }
      // Another check may have handled the timer while this one read.
      if (idleSeconds < threshold || handledTimerId.current === timerId) return;
      handledTimerId.current = timerId;
      let queued: boolean;
      try {
        // A stop queued earlier (by a dashboard since rebuilt, or the mini
        // timer) is already on its way.
        queued = await services.queue.isStopQueued(timerId).catch(() => false);
        if (!queued) await services.queue.stopTimer(timerId);
      } catch {
        // The stop itself failed: the next check runs the whole sequence again.
        if (handledTimerId.current === timerId) handledTimerId.current = null;
        return;
      }
      const stopped = timerRef.current;
      // Only a stop made here for idleness is offered for resuming.
      resumable = !queued && stopped?.id === timerId && stopped.task_id !== undefined && stopped.task_id !== null;
      if (stopped && resumable)
        recordIdleStop({
          timerId: String(timerId),
          taskId: String(stopped.task_id),
          taskTitle: stopped.task_title,
          projectName: stopped.project_name,
          note: stopped.note ?? '',
          billable: stopped.billable ?? true,
          workspace: services.identity.currentWorkspaceSlug(),
          stoppedAt: Date.now(),
          awaySeconds: idleSeconds,
        });
      await finish(idleSeconds).catch(() => {
        if (handledTimerId.current === timerId) handledTimerId.current = null;
      });
    };

    return every(IDLE_CHECK_MS, () => void check());
  }, [services, timerId, enabled, minutes, mode]);

  return null;
}
