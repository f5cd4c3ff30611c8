// Uploads an activity sample of the running time entry at the policy's
// interval, with the members the privacy mode allows. Off while a new
// consent is pending. Lives in the main window's dashboard only.
import { useEffect, useRef } from 'preact/hooks';
import { every } from '../../core/scheduler';
import { useServices, type ActiveTimer, type DesktopAgentPolicy } from '../services';
import { takeActivitySample, uploadActivityIntervals } from './activity_batch';

interface Props {
  policy: DesktopAgentPolicy | null;
  timer: ActiveTimer | null;
  consentPending: boolean;
}

export function ActivitySampler({ policy, timer, consentPending }: Props) {
  const services = useServices();
  const sampleStart = useRef<number | null>(null);

  const timerId = timer?.id ?? null;
  const mode = policy?.activityTracking.mode ?? 'off';
  const appNames = policy?.activityTracking.enableAppNameTracking ?? false;
  const seconds = policy?.activityTracking.uploadIntervalSeconds ?? 0;

  useEffect(() => {
    sampleStart.current = timerId === null ? null : Date.now();
  }, [timerId]);

  useEffect(() => {
    // An interval that is not a positive number would sample without pause;
    // such a policy leaves the loop off.
    if (timerId === null || consentPending || mode === 'off' || !(seconds > 0)) return;
    sampleStart.current = Date.now();
    const samplePolicy = policy!;

    const sample = async () => {
      const start = sampleStart.current ?? Date.now();
      try {
        const interval = await takeActivitySample(services, { id: timerId }, samplePolicy, start);
        await uploadActivityIntervals(services, [interval], samplePolicy.activityTracking.mode);
        sampleStart.current = Date.now();
      } catch {
        // Kept start: the next sample covers the whole stretch since then.
      }
    };

    return every(seconds * 1000, () => void sample());
    // The policy object changes with every poll; only the values read here restart the loop.
  }, [services, timerId, consentPending, mode, appNames, seconds]);

  return null;
}
