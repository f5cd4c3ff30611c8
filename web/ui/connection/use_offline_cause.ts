// While the offline state shows, what the connection check found when that
// state began (one run per entry), or what an opened "Details" found since.
import { useCallback, useEffect, useState } from 'preact/hooks';
import type { ConnectionCheck } from '../../native/commands';
import type { ServicesPick } from '../services';
import type { CheckOutcome } from './connection_words';

export function useOfflineCause(
  active: boolean,
  services: ServicesPick<{ desktop: 'checkConnection' }>,
): { cause: ConnectionCheck | null; seen: (outcome: CheckOutcome) => void } {
  const [cause, setCause] = useState<ConnectionCheck | null>(null);

  useEffect(() => {
    setCause(null);
    if (!active) return;
    let live = true;
    services.desktop.checkConnection().then(
      (check) => live && setCause(check),
      () => undefined, // the screen keeps its generic text
    );
    return () => {
      live = false;
    };
  }, [active, services]);

  const seen = useCallback((outcome: CheckOutcome) => {
    if ('check' in outcome) setCause(outcome.check);
  }, []);
  return { cause, seen };
}
