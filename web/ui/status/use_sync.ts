// The sync loops for the screen that calls this: started with it, stopped
// with it (so they live exactly as long as the dashboard), and every state
// they publish renders it again.
import { useEffect, useState } from 'preact/hooks';
import type { SyncState } from '../../core/sync/sync_loops';
import type { UiServices } from '../services';

export function useSyncLoops(sync: UiServices['sync']): SyncState {
  const [state, setState] = useState(() => sync.state);
  useEffect(() => {
    const unsubscribe = sync.subscribe(setState);
    sync.start();
    setState(sync.state);
    return () => {
      unsubscribe();
      sync.stop();
    };
  }, [sync]);
  return state;
}
