// The page's one reachability answer. Every caller that asks while the probe
// is in flight gets its answer, and the loops of one wake (the online flag,
// the outbox's replay pass, the reconnect retry) share an answer for as long
// as the scheduler groups their turns. A send takes no older answer than a
// probe still in flight: the user may act the moment the network went away,
// and an earlier "reachable" would send instead of storing the action.
import { SHARE_MS } from '../scheduler';

/** How long an answer serves the loops: the turns of one wake. */
export const ANSWER_SHARED_MS = SHARE_MS;

export class Reachability {
  private last: { reachable: boolean; at: number } | null = null;
  private inFlight: Promise<boolean> | null = null;

  /** `probe` asks the API itself (OPTIONS "/me", bounded in time). */
  constructor(private readonly probe: () => Promise<boolean>) {}

  /** The probe in flight, else an answer younger than `maxAgeMs` (0: none), else a new probe. Never fails. */
  answer(maxAgeMs: number): Promise<boolean> {
    if (this.inFlight) return this.inFlight;
    if (this.last && Date.now() - this.last.at < maxAgeMs) return Promise.resolve(this.last.reachable);
    let asked: Promise<boolean>;
    try {
      asked = this.probe().catch(() => false);
    } catch {
      asked = Promise.resolve(false);
    }
    const settled = asked.then((reachable) => {
      if (this.inFlight === settled) {
        this.inFlight = null;
        this.last = { reachable, at: Date.now() };
      }
      return reachable;
    });
    this.inFlight = settled;
    return settled;
  }

  /** An answer found otherwise (requests of this wake succeeded, the system went offline); newer than a probe in flight. */
  record(reachable: boolean): void {
    this.inFlight = null;
    this.last = { reachable, at: Date.now() };
  }
}
