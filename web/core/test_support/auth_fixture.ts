// A session manager wired to a loopback fixture server and the fake native
// keychain, for the session, API client and queue tests.
import { SessionManager, type SessionManagerDeps } from '../session';
import { keychainDelete, keychainGet, keychainSet } from '../../native/commands';
import type { HttpFixture } from './http_fixture';

export const keychainPort = { get: keychainGet, set: keychainSet, delete: keychainDelete };

let serial = 0;

/** A session answer of the hosted-auth service, expiring `lifetimeSeconds` from now. */
export function sessionAnswer(lifetimeSeconds = 3600) {
  serial += 1;
  return {
    access_token: `access-${serial}`,
    refresh_token: `refresh-${serial}`,
    token_type: 'bearer',
    expires_in: lifetimeSeconds,
    expires_at: Math.floor(Date.now() / 1000) + lifetimeSeconds,
    user: { id: 'user-1', email: 'demo@norrel.test', aud: 'authenticated', app_metadata: {}, user_metadata: {}, created_at: '2026-01-01T00:00:00Z' },
  };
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
