import { useEffect, useState } from 'preact/hooks';
import type { ActiveTimer } from './services';
import { onSecond } from './second_ticker';

/**
 * The elapsed count of a timer: set from each new timer record, then one more
 * every second; 0 without one. The count pauses with the page while it is
 * hidden and catches up from the clock when the page is shown again.
 */
export function useElapsed(timer: ActiveTimer | null): number {
  const [count, setCount] = useState(timer?.elapsed_seconds ?? 0);
  useEffect(() => {
    setCount(timer ? timer.elapsed_seconds : 0);
    if (!timer) return;
    const base = timer.elapsed_seconds;
    const since = Date.now();
    return onSecond((resumed) =>
      setCount((c) => (resumed ? Math.max(c, base + Math.floor((Date.now() - since) / 1000)) : c + 1)),
    );
  }, [timer]);
  return count;
}
