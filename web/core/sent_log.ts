// What this device sent about the user: each activity upload, idle interval
// and device registration, with the body as it went out and what became of
// it. Kept on the device only, in the native sent log (a file in the data
// folder that keeps seven days), so the user can see it; cleared at sign-out.

export type SentKind = 'activity' | 'idle' | 'registration';

/** accepted: answered 2xx; refused: answered with another status; unanswered: no answer arrived. */
export type SentOutcome = 'accepted' | 'refused' | 'unanswered';

export interface SentEntry {
  kind: SentKind;
  /** When the request went out, ISO 8601 in UTC. */
  at: string;
  /** The privacy mode an upload ran under. */
  mode?: string;
  /** The request body exactly as sent (JSON text). */
  body: string;
  outcome: SentOutcome;
  /** The answer's status, when one arrived. */
  status?: number;
}

/** One stored row as the native log lists it. */
export interface SentRow {
  id: number;
  recorded_at: number;
  entry: string;
}

/** The native sent log's commands. */
export interface SentLogPort {
  add(entry: string): Promise<number>;
  list(): Promise<SentRow[]>;
  clear(): Promise<void>;
}

/** A request about to go out; `finish` records it once its answer (or the lack of one) is known. */
export interface PendingSend {
  /** The answer's HTTP status, 0 when no answer arrived. Never fails. */
  finish(status: number): Promise<void>;
}

export function outcomeOf(status: number): SentOutcome {
  if (status === 0) return 'unanswered';
  return status >= 200 && status <= 299 ? 'accepted' : 'refused';
}

const KINDS: readonly string[] = ['activity', 'idle', 'registration'];
const OUTCOMES: readonly string[] = ['accepted', 'refused', 'unanswered'];

/** A stored entry, or null for one this version cannot read. */
export function readEntry(text: string): SentEntry | null {
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch {
    return null;
  }
  if (!value || typeof value !== 'object') return null;
  const e = value as Record<string, unknown>;
  if (!KINDS.includes(e.kind as string) || !OUTCOMES.includes(e.outcome as string)) return null;
  if (typeof e.at !== 'string' || Number.isNaN(Date.parse(e.at)) || typeof e.body !== 'string') return null;
  if (e.mode !== undefined && typeof e.mode !== 'string') return null;
  if (e.status !== undefined && typeof e.status !== 'number') return null;
  return e as unknown as SentEntry;
}

export class SentLog {
  // Moves at every clear: an answer that arrives after a sign-out belongs to
  // the session that ended and is not recorded.
  private generation = 0;
  private readonly listeners = new Set<() => void>();

  constructor(
    private readonly port: SentLogPort,
    private readonly now: () => number = Date.now,
  ) {}

  /** Call as the request goes out. */
  begin(kind: SentKind, body: string, mode?: string): PendingSend {
    const generation = this.generation;
    const at = new Date(this.now()).toISOString();
    let finished = false;
    return {
      finish: async (status) => {
        if (finished || generation !== this.generation) return;
        finished = true;
        const entry: SentEntry = { kind, at, ...(mode !== undefined && { mode }), body, outcome: outcomeOf(status) };
        if (status !== 0) entry.status = status;
        try {
          await this.port.add(JSON.stringify(entry));
        } catch (failure) {
          // The upload itself went as it went: a log that cannot write must not change it.
          console.warn('[sent log] not recorded:', failure);
          return;
        }
        this.changed();
      },
    };
  }

  /** The stored entries, newest request first; rows this version cannot read are left out. */
  async list(): Promise<SentEntry[]> {
    const rows = await this.port.list();
    const entries = rows.flatMap((row) => {
      const entry = readEntry(row.entry);
      return entry ? [{ entry, row }] : [];
    });
    // Rows are stored as answers arrive; two uploads in flight may answer out of order.
    entries.sort((a, b) => Date.parse(b.entry.at) - Date.parse(a.entry.at) || b.row.id - a.row.id);
    return entries.map((e) => e.entry);
  }

  async clear(): Promise<void> {
    this.generation += 1;
    await this.port.clear();
    this.changed();
  }

  /** Calls `listener` after each entry recorded or clear made through this log; returns the unsubscribe. */
  onChange(listener: () => void): () => void {
    this.listeners.add(listener);
    return () => void this.listeners.delete(listener);
  }

  private changed() {
    for (const listener of [...this.listeners]) listener();
  }
}
