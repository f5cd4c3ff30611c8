// One shared once-a-second beat for what the user watches change: the running
// timer's count and the active status dot's pulse. Sharing it makes every
// change of a second land in one repaint, and it stops while the page is
// hidden: the tray agent spends most of the day with its window hidden, where
// a repaint a second is pure cost. Coming back into view, listeners are told
// the beat resumed so they can catch up from the clock.
import { useEffect, useState } from 'preact/hooks';
import { pageHidden } from './page_visibility';

export type BeatListener = (resumed: boolean) => void;

const listeners = new Set<BeatListener>();
let interval: ReturnType<typeof setInterval> | undefined;
let beats = 0;

function beat(resumed: boolean) {
  beats += 1;
  for (const listener of [...listeners]) listener(resumed);
}

function stopBeating() {
  if (interval !== undefined) clearInterval(interval);
  interval = undefined;
}

function startBeating() {
  if (interval === undefined && listeners.size > 0 && !pageHidden()) interval = setInterval(() => beat(false), 1000);
}

function onVisibilityChange() {
  if (pageHidden()) return stopBeating();
  if (interval !== undefined || listeners.size === 0) return;
  beat(true);
  startBeating();
}

/** Calls `listener` once a second while the page is visible; returns the unsubscribe function. */
export function onSecond(listener: BeatListener): () => void {
  if (listeners.size === 0 && typeof document !== 'undefined') {
    document.addEventListener('visibilitychange', onVisibilityChange);
  }
  listeners.add(listener);
  startBeating();
  return () => {
    listeners.delete(listener);
    if (listeners.size > 0) return;
    stopBeating();
    if (typeof document !== 'undefined') document.removeEventListener('visibilitychange', onVisibilityChange);
  };
}

/** The shared beat count while `active` (re-rendering once a second), else null. */
export function useBeat(active: boolean): number | null {
  const [count, setCount] = useState<number | null>(active ? beats : null);
  useEffect(() => {
    if (!active) {
      setCount(null);
      return;
    }
    setCount(beats);
    return onSecond(() => setCount(beats));
  }, [active]);
  return count;
}
