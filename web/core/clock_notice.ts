// The note that this computer's clock is far from the service's. Sessions no
// longer depend on the clock, but times the computer makes (and shows) do.
// Said once per launch: a note that came back with every token refresh would
// be noise, and one the user dismissed stays dismissed. It comes again only
// when the clock has moved by more than the threshold since (the user changed
// it, but not to the right time), and goes by itself once the clock is right.

/** A smaller difference is network delay, rounding or ordinary drift. */
export const CLOCK_NOTICE_THRESHOLD_MS = 5 * 60_000;

const MINUTE_MS = 60_000;
const HOUR_MS = 60 * MINUTE_MS;

const count = (n: number, unit: string) => `${n} ${unit}${n === 1 ? '' : 's'}`;

/** "about 3 hours", "about 12 minutes": hours from an hour up, rounded to the nearest. */
export function clockOffText(skewMs: number): string {
  const off = Math.abs(skewMs);
  const minutes = Math.round(off / MINUTE_MS);
  const amount = minutes < 60 ? count(minutes, 'minute') : count(Math.round(off / HOUR_MS), 'hour');
  return `Your computer's clock is off by about ${amount}. Kelvo Time works, but times you see may look wrong. Set the clock to update automatically.`;
}

export type ClockNoticeListener = (text: string | null) => void;

export class ClockNotice {
  private text: string | null = null;
  /** The difference the last notice was made for, shown or dismissed; null while the clock is right. */
  private noticedSkew: number | null = null;
  private listeners: ClockNoticeListener[] = [];

  /** The notice to show now, or null. */
  current(): string | null {
    return this.text;
  }

  subscribe(listener: ClockNoticeListener): () => void {
    this.listeners.push(listener);
    return () => {
      this.listeners = this.listeners.filter((l) => l !== listener);
    };
  }

  /** A new measurement of the service's clock minus this computer's. */
  measured(skewMs: number | null): void {
    if (skewMs === null) return;
    if (Math.abs(skewMs) <= CLOCK_NOTICE_THRESHOLD_MS) {
      this.noticedSkew = null;
      this.show(null);
      return;
    }
    if (this.noticedSkew !== null && Math.abs(skewMs - this.noticedSkew) <= CLOCK_NOTICE_THRESHOLD_MS) return;
    this.noticedSkew = skewMs;
    this.show(clockOffText(skewMs));
  }

  dismiss(): void {
    this.show(null);
  }

  private show(text: string | null): void {
    if (text === this.text) return;
    this.text = text;
    for (const listener of [...this.listeners]) listener(text);
  }
}
