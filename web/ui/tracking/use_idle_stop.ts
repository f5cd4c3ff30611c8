// The idle stop this window shows, kept current with both windows' changes.
import { useEffect, useState } from 'preact/hooks';
import { onIdleStopChange, readIdleStop, type IdleStop } from './idle_stop';

export function useIdleStop(workspace: string): IdleStop | null {
  const [stop, setStop] = useState(() => readIdleStop(workspace));
  useEffect(() => {
    setStop(readIdleStop(workspace));
    return onIdleStopChange(() => setStop(readIdleStop(workspace)));
  }, [workspace]);
  return stop;
}
