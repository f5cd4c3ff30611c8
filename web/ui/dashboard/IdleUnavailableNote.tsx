// One quiet line on the dashboard where the desktop gives no idle time that
// can be trusted: the idle stop cannot work there, and the user should know
// why it never fires. Asked again now and then, as a desktop can change
// under a running agent (a compositor restarted); but only while the page is
// seen: hidden in the tray the answer shows nowhere, so the turn asks nothing
// and the page asks once more when it comes back into view. The turns ride
// the page's shared wakes.
import { useEffect, useState } from 'preact/hooks';
import { IDLE_UNAVAILABLE, idleDetectionAvailable } from '../../native/idle_availability';
import { pageHidden } from '../page_visibility';
import { every } from '../../core/scheduler';

export const IDLE_AVAILABILITY_CHECK_MS = 30_000;

interface Props {
  /** The availability question; the native command unless a test gives another. */
  available?: () => Promise<boolean>;
}

export function IdleUnavailableNote({ available = idleDetectionAvailable }: Props) {
  const [unavailable, setUnavailable] = useState(false);

  useEffect(() => {
    let live = true;
    const ask = () =>
      void available().then(
        (yes) => live && setUnavailable(!yes),
        () => undefined, // a failed question changes nothing
      );
    const askIfSeen = () => {
      if (!pageHidden()) ask();
    };
    ask();
    const stop = every(IDLE_AVAILABILITY_CHECK_MS, askIfSeen);
    document.addEventListener('visibilitychange', askIfSeen);
    return () => {
      live = false;
      stop();
      document.removeEventListener('visibilitychange', askIfSeen);
    };
  }, [available]);

  if (!unavailable) return null;
  return (
    <p class="idle-unavailable" role="note" style={{ color: 'var(--muted-text)', fontSize: '0.75rem', margin: '0.375rem 0.875rem 0' }}>
      {IDLE_UNAVAILABLE}
    </p>
  );
}
