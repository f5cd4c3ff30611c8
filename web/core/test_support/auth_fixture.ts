// A session manager wired to a loopback fixture server and the fake native
// keychain, for the session, API client and queue tests.
import { SessionManager, type SessionManagerDeps } from '../session';
import type { Clocks } from '../session_timing';
import { keychainDelete, keychainGet, keychainSet } from '../../native/commands';
import type { HttpFixture } from './http_fixture';

export const keychainPort = { get: keychainGet, set: keychainSet, delete: keychainDelete };

let serial = 0;

const base64url = (value: unknown) => Buffer.from(JSON.stringify(value)).toString('base64url');

/**
 * A session answer of the hosted-auth service, expiring `lifetimeSeconds`
 * after issue. The service's clock reads `serviceNowMs` (this computer's by
 * default); the access token is JWT-shaped with its `iat` (not signed).
 */
export function sessionAnswer(lifetimeSeconds = 3600, serviceNowMs = Date.now()) {
  serial += 1;
  const iat = Math.floor(serviceNowMs / 1000);
  const claims = { sub: 'user-1', iat, exp: iat + lifetimeSeconds, jti: String(serial) };
  return {
    access_token: `${base64url({ alg: 'HS256', typ: 'JWT' })}.${base64url(claims)}.signature-${serial}`,
    refresh_token: `refresh-${serial}`,
    token_type: 'bearer',
    expires_in: lifetimeSeconds,
    expires_at: iat + lifetimeSeconds,
    user: { id: 'user-1', email: 'demo@norrel.test', aud: 'authenticated', app_metadata: {}, user_metadata: {}, created_at: '2026-01-01T00:00:00Z' },
  };
}

export const HOUR_MS = 3_600_000;

/**
 * Clocks a test moves by hand: `pass` is time going by (both clocks), `jump`
 * a wall clock that is set or synced (the monotonic one does not move).
 */
export function handClocks(wallMs = Date.now()) {
  const state = { wall: wallMs, monotonic: 1_000 };
  return {
    wall: () => state.wall,
    monotonic: () => state.monotonic,
    pass(ms: number) {
      state.wall += ms;
      state.monotonic += ms;
    },
    jump(ms: number) {
      state.wall += ms;
    },
  } satisfies Clocks & Record<string, unknown>;
}

export function makeSessionManager(server: HttpFixture, extra: Partial<SessionManagerDeps> = {}): SessionManager {
  return new SessionManager({
    supabaseUrl: server.url,
    supabaseAnonKey: 'anon-key',
    authCallback: 'kelvo://auth/callback',
    keychain: keychainPort,
    ...extra,
  });
}

export const isAuthPath = (path: string) => path.startsWith('/auth/v1/');
