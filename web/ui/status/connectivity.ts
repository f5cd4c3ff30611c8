// The online flag: a reachability probe at start, every 15 s and whenever the
// system says the network is back; the system's offline event turns it off
// at once. Answers that arrive after the monitor stopped are dropped.
import { useEffect, useState } from 'preact/hooks';
import type { UiServices } from '../services';
import { every } from '../scheduler';

export const PROBE_PERIOD_MS = 15_000;

export function useConnectivityMonitor(services: Pick<UiServices, 'isApiReachable'>, period = PROBE_PERIOD_MS): boolean {
  const [online, setOnline] = useState(true);

  useEffect(() => {
    let stopped = false;
    const probe = () => {
      void services.isApiReachable().then(
        (reachable) => {
          if (!stopped) setOnline(reachable);
        },
        () => {
          if (!stopped) setOnline(false);
        },
      );
    };
    const wentAway = () => setOnline(false);
    probe();
    const stopProbing = every(period, probe);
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
