// Test support: the native sent log's commands in memory (no native side
// runs under Vitest), newest row first as the native log lists them.
import type { SentLogPort, SentRow } from '../sent_log';

export function memorySentLogPort(now: () => number = Date.now): SentLogPort & { rows: SentRow[] } {
  let next = 1;
  const port = {
    rows: [] as SentRow[],
    add: async (entry: string) => {
      port.rows.unshift({ id: next, recorded_at: now(), entry });
      return next++;
    },
    list: async () => [...port.rows],
    clear: async () => void (port.rows.length = 0),
  };
  return port;
}
