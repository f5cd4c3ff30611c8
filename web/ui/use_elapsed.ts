import { useEffect, useState } from 'preact/hooks';
import type { ActiveTimer } from './services';

/** The elapsed count of a timer: set from each new timer record, then one more every second; 0 without one. */
export function useElapsed(timer: ActiveTimer | null): number {
  const [count, setCount] = useState(timer?.elapsed_seconds ?? 0);
  useEffect(() => {
    setCount(timer ? timer.elapsed_seconds : 0);
    if (!timer) return;
    const tick = setInterval(() => setCount((c) => c + 1), 1000);
    return () => clearInterval(tick);
  }, [timer]);
  return count;
}
