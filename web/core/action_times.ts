// When each queued action was made, by idempotency key, so that a notice about
// an action the API refused for good can say which one it was. Kept in the
// webview's local storage, which both windows share (either may queue, the
// main window replays).
export interface ActionTimes {
  record(key: string, madeAt: Date): void;
  /** The time the action under `key` was made, or null when it was not recorded. */
  get(key: string): Date | null;
  forget(key: string): void;
}

const STORAGE_KEY = 'kelvo.queuedActionTimes';

export class StoredActionTimes implements ActionTimes {
  constructor(private readonly storage: Pick<Storage, 'getItem' | 'setItem'> | null) {}

  private read(): Record<string, number> {
    try {
      const parsed: unknown = JSON.parse(this.storage?.getItem(STORAGE_KEY) ?? '{}');
      return parsed && typeof parsed === 'object' ? (parsed as Record<string, number>) : {};
    } catch {
      return {};
    }
  }

  private write(times: Record<string, number>): void {
    try {
      this.storage?.setItem(STORAGE_KEY, JSON.stringify(times));
    } catch {
      // A full or missing storage only costs the time in a later notice.
    }
  }

  record(key: string, madeAt: Date): void {
    this.write({ ...this.read(), [key]: madeAt.getTime() });
  }

  get(key: string): Date | null {
    const ms = this.read()[key];
    return typeof ms === 'number' ? new Date(ms) : null;
  }

  forget(key: string): void {
    const times = this.read();
    if (!(key in times)) return;
    delete times[key];
    this.write(times);
  }
}

/** In memory, where the page has no local storage. */
export function memoryActionTimes(): ActionTimes {
  const times = new Map<string, Date>();
  return {
    record: (key, madeAt) => void times.set(key, madeAt),
    get: (key) => times.get(key) ?? null,
    forget: (key) => void times.delete(key),
  };
}
