// The online flag: a reachability probe at start, every 15 s and whenever the
// system says the network is back; the system's offline event turns it off
// at once. Answers that arrive after the monitor stopped are dropped.
//
// A turn skips its probe while the flag is on and the API has answered a
// request with a success since the previous turn: that answer says what the
// probe would. All day long the status poll gives one every other turn.
import { useEffect, useState } from 'preact/hooks';
import type { UiServices } from '../services';
import { every } from '../scheduler';

export const PROBE_PERIOD_MS = 15_000;

export function useConnectivityMonitor(
  services: Pick<UiServices, 'isApiReachable' | 'apiSuccessCount'>,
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
      void services.isApiReachable().then(set, () => set(false));
    };
    let successes = services.apiSuccessCount();
    const turn = () => {
      const now = services.apiSuccessCount();
      const answered = now !== successes;
      successes = now;
      if (flag && answered) return;
      probe();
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
