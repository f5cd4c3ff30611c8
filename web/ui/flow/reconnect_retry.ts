// While `active`, the sync loops' reconnect retry calls `retry` once the API
// answers (after a load that failed for want of an answer).
import { useEffect, useRef } from 'preact/hooks';
import type { UiServices } from '../services';

export function useReconnectRetry(active: boolean, sync: UiServices['sync'], retry: () => void): void {
  const latest = useRef(retry);
  latest.current = retry;
  useEffect(() => (active ? sync.retryWhenReachable(() => latest.current()) : undefined), [active, sync]);
}
