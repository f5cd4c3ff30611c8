import { useEffect, useRef, useState } from 'preact/hooks';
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

/**
 * Reads a timer's count as of now, from its record's count and the time since
 * that record arrived; for what is said about the timer at a given moment
 * (a stop), where no count ticks (the window may be hidden).
 */
export function useElapsedReader(timer: ActiveTimer | null): () => number {
  const seen = useRef({ timer, at: Date.now() });
  if (seen.current.timer !== timer) seen.current = { timer, at: Date.now() };
  return () => (timer ? timer.elapsed_seconds + Math.floor((Date.now() - seen.current.at) / 1000) : 0);
}
