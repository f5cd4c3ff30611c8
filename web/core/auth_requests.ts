// The refresh grant and the global sign-out, sent directly rather than through
// the hosted-auth client: the client remembers a failed refresh of a token for
// a minute and retries network failures for half a minute on its own, so a
// trigger would send nothing and an offline start would wait. Here every call
// is one request with a time limit.
import type { AuthSession } from './types';

export const REFRESH_TIMEOUT_MS = 4_000;
export const SIGN_OUT_TIMEOUT_MS = 5_000;

export interface AuthEndpoint {
  supabaseUrl: string;
  supabaseAnonKey: string;
  fetch?: typeof fetch;
}

/** How a refresh ended: a session, or a failure text and whether the service refused the token. */
export type RefreshOutcome =
  | { session: AuthSession }
  | { session: null; message: string; answered: boolean };

const authUrl = (endpoint: AuthEndpoint, path: string) => `${endpoint.supabaseUrl.replace(/\/+$/, '')}/auth/v1${path}`;

async function send(endpoint: AuthEndpoint, path: string, init: RequestInit, timeoutMs: number): Promise<Response> {
  const controller = new AbortController();
  const timer = setTimeout(() => controller.abort(), timeoutMs);
  try {
    return await (endpoint.fetch ?? fetch)(authUrl(endpoint, path), { ...init, signal: controller.signal });
  } finally {
    clearTimeout(timer);
  }
}

/** The service's error text: "msg", "error_description", "message" or "error", whichever comes first. */
function serviceMessage(body: unknown): string {
  if (!body || typeof body !== 'object') return '';
  for (const key of ['msg', 'error_description', 'message', 'error']) {
    const value = (body as Record<string, unknown>)[key];
    if (typeof value === 'string' && value.trim()) return value.trim();
  }
  return '';
}

function isSession(value: unknown): value is AuthSession {
  const v = value as Partial<AuthSession> | null;
  return !!v && typeof v.access_token === 'string' && !!v.access_token && typeof v.refresh_token === 'string' && !!v.refresh_token;
}

export async function refreshGrant(endpoint: AuthEndpoint, refreshToken: string): Promise<RefreshOutcome> {
  if (typeof navigator !== 'undefined' && navigator.onLine === false) {
    return { session: null, message: 'network offline', answered: false };
  }
  let response: Response;
  try {
    response = await send(
      endpoint,
      '/token?grant_type=refresh_token',
      {
        method: 'POST',
        headers: {
          apikey: endpoint.supabaseAnonKey,
          Authorization: `Bearer ${endpoint.supabaseAnonKey}`,
          'Content-Type': 'application/json;charset=UTF-8',
        },
        body: JSON.stringify({ refresh_token: refreshToken }),
      },
      REFRESH_TIMEOUT_MS,
    );
  } catch (failure) {
    const text = failure instanceof Error ? failure.message : String(failure);
    return { session: null, message: `network failure: ${text}`, answered: false };
  }
  const body: unknown = await response.json().catch(() => null);
  if (response.ok && isSession(body)) return { session: body };
  const message = serviceMessage(body) || `Refresh failed (${response.status})`;
  // Only a 4xx answer can be a refusal of the token; a 5xx is the service's own trouble.
  return { session: null, message, answered: response.status >= 400 && response.status < 500 };
}

/** Ends every session of the user; the answer (or its absence) does not matter. */
export async function signOutGlobally(endpoint: AuthEndpoint, accessToken: string): Promise<void> {
  await send(
    endpoint,
    '/logout?scope=global',
    { method: 'POST', headers: { apikey: endpoint.supabaseAnonKey, Authorization: `Bearer ${accessToken}` } },
    SIGN_OUT_TIMEOUT_MS,
  ).catch(() => undefined);
}
