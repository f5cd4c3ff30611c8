// After a load that failed for want of an answer, try again by itself as soon
// as the API answers: at each probe and whenever the system says the network
// is back. Other failures wait for the user's "Try again".
import { useEffect, useRef } from 'preact/hooks';

export const RECONNECT_PROBE_MS = 5_000;

export function useReconnectRetry(active: boolean, isApiReachable: () => Promise<boolean>, retry: () => void): void {
  const latest = useRef({ isApiReachable, retry });
  latest.current = { isApiReachable, retry };

  useEffect(() => {
    if (!active) return;
    let done = false;
    const probe = async () => {
      const reachable = await latest.current.isApiReachable().catch(() => false);
      if (!reachable || done) return;
      done = true;
      latest.current.retry();
    };
    const every = setInterval(() => void probe(), RECONNECT_PROBE_MS);
    const onOnline = () => void probe();
    window.addEventListener('online', onOnline);
    return () => {
      done = true;
      clearInterval(every);
      window.removeEventListener('online', onOnline);
    };
  }, [active]);
}
