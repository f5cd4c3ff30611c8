// When a session expires, on this computer's clocks. The service's expires_at
// is a reading of the service's clock: compared with a local clock that runs
// hours ahead, every session looks expired the moment it arrives. So a
// session's lifetime is counted from its arrival here, and measured on both
// the wall clock and the monotonic one: the wall clock goes on during a
// suspend, the monotonic one is not moved by a changed or synced clock, and a
// session is stale as soon as either says so.
import { tokenClaims } from './token_claims';

/** A session with less than this left is refreshed. */
export const EXPIRY_MARGIN_MS = 60_000;
/** A session just received is not refreshed again for its expiry before this. */
export const MIN_REFRESH_INTERVAL_MS = 30_000;
/**
 * The longest lifetime believed: a session that claims more (years, or a
 * number too big to add to a clock) is still refreshed within a day.
 */
export const MAX_LIFETIME_MS = 24 * 60 * 60 * 1000;

export interface Clocks {
  /** Wall-clock time in ms (Date.now()). */
  wall(): number;
  /** Monotonic time in ms (performance.now()). */
  monotonic(): number;
}

export const systemClocks: Clocks = { wall: () => Date.now(), monotonic: () => performance.now() };

/** The expiry-relevant members of a session record. */
export interface ExpiringSession {
  access_token: string;
  /** Unix seconds, on the service's clock. */
  expires_at?: number;
  /** Seconds from issue. */
  expires_in?: number;
}

export interface SessionTiming {
  receivedWall: number;
  receivedMono: number;
  /** How long the access token lives from its arrival; null when the session does not say. */
  lifetimeMs: number | null;
  /** The service's clock minus this computer's (from the token's iat); null when unknown. */
  skewMs: number | null;
}

const finite = (value: unknown): value is number => typeof value === 'number' && Number.isFinite(value);

/** The token's issue time in Unix seconds, when it says. */
function issuedAt(session: ExpiringSession): number | null {
  const iat = tokenClaims(session.access_token)?.iat;
  return finite(iat) ? iat : null;
}

/**
 * The timing of a session arriving now: its lifetime is expires_in; without
 * it, expires_at less the token's issue time (the service's clock on both
 * sides); with neither, expires_at on the local clock, the best there is.
 * Never more than MAX_LIFETIME_MS. `lifetimeLeftMs` is what the other window
 * measured for a session it passes on.
 */
export function timingAtReceipt(session: ExpiringSession, clocks: Clocks, lifetimeLeftMs?: number): SessionTiming {
  const receivedWall = clocks.wall();
  const receivedMono = clocks.monotonic();
  const iat = issuedAt(session);
  let lifetimeMs: number | null = null;
  if (finite(lifetimeLeftMs)) lifetimeMs = lifetimeLeftMs;
  else if (finite(session.expires_in)) lifetimeMs = session.expires_in * 1000;
  else if (finite(session.expires_at) && iat !== null) lifetimeMs = (session.expires_at - iat) * 1000;
  else if (finite(session.expires_at)) lifetimeMs = session.expires_at * 1000 - receivedWall;
  if (lifetimeMs !== null) lifetimeMs = Math.min(lifetimeMs, MAX_LIFETIME_MS);
  return { receivedWall, receivedMono, lifetimeMs, skewMs: iat === null ? null : iat * 1000 - receivedWall };
}

/** Time left before the access token expires, by whichever clock says less; null without a lifetime. */
export function msLeft(timing: SessionTiming | null, clocks: Clocks): number | null {
  if (!timing || timing.lifetimeMs === null) return null;
  const byWall = timing.receivedWall + timing.lifetimeMs - clocks.wall();
  const byMonotonic = timing.receivedMono + timing.lifetimeMs - clocks.monotonic();
  return Math.min(byWall, byMonotonic);
}

/** Fresh: more than the margin left on both clocks. */
export function isFresh(timing: SessionTiming | null, clocks: Clocks): boolean {
  const left = msLeft(timing, clocks);
  return left !== null && left > EXPIRY_MARGIN_MS;
}

/** Received less than the minimum refresh interval ago, on the monotonic clock. */
export function isJustReceived(timing: SessionTiming | null, clocks: Clocks): boolean {
  return !!timing && clocks.monotonic() - timing.receivedMono < MIN_REFRESH_INTERVAL_MS;
}
