// The idle stop this window shows, kept current with both windows' changes:
// told of this window's at once and of the other's by the storage event; with
// `recheckMs`, read again that often as well, for a window that must not
// depend on the event alone (the mini timer, whose page is not the stopping one).
import { useEffect, useState } from 'preact/hooks';
import { onIdleStopChange, readIdleStop, type IdleStop } from './idle_stop';

export function useIdleStop(workspace: string, recheckMs?: number): IdleStop | null {
  const [stop, setStop] = useState(() => readIdleStop(workspace));
  useEffect(() => {
    const read = () =>
      setStop((shown) => {
        const now = readIdleStop(workspace);
        return JSON.stringify(now) === JSON.stringify(shown) ? shown : now;
      });
    read();
    const stopListening = onIdleStopChange(read);
    const every = recheckMs ? setInterval(read, recheckMs) : null;
    return () => {
      stopListening();
      if (every !== null) clearInterval(every);
    };
  }, [workspace, recheckMs]);
  return stop;
}
