// The online flag: a reachability probe at start, every 15 s and whenever the
// system says the network is back; the system's offline event turns it off
// at once. Answers that arrive after the monitor stopped are dropped.
//
// While the flag is on, a turn that shares its wake with API requests (the
// status poll, every other turn all day long) waits for them instead of
// probing: a success among them is as fresh an answer as the probe's. It waits
// no longer than the probe itself may take, and probes when none succeeded.
import { useEffect, useState } from 'preact/hooks';
import type { ServicesPick } from '../services';
import { every } from '../scheduler';

export const PROBE_PERIOD_MS = 15_000;
/** The probe's own time limit. */
export const ANSWER_WAIT_MS = 4_000;

export function useConnectivityMonitor(
  services: ServicesPick<{ queue: 'isApiReachable'; api: 'succeedsNow' }>,
  period = PROBE_PERIOD_MS,
): boolean {
  const [online, setOnline] = useState(true);

  useEffect(() => {
    let stopped = false;
    let flag = true;
    const set = (value: boolean) => {
      if (stopped) return;
      flag = value;
      setOnline(value);
    };
    const probe = () => {
      void services.queue.isApiReachable().then(set, () => set(false));
    };
    const turn = () => {
      if (!flag) return probe();
      services.api.succeedsNow(ANSWER_WAIT_MS).then(
        (succeeded) => {
          if (!stopped && !(succeeded && flag)) probe();
        },
        () => probe(),
      );
    };
    const wentAway = () => set(false);
    probe();
    const stopProbing = every(period, turn);
    window.addEventListener('online', probe);
    window.addEventListener('offline', wentAway);
    return () => {
      stopped = true;
      stopProbing();
      window.removeEventListener('online', probe);
      window.removeEventListener('offline', wentAway);
    };
  }, [services, period]);

  return online;
}
