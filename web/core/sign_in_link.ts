// What a sign-in link handed to the agent asks for. Any web page or local
// process can hand the agent such a link, so nothing written in it reaches
// the screen: its error fields, and a refused exchange of its code, become
// texts the error catalogue knows.
import { isAuthRetryableFetchError, type AuthError } from '@supabase/auth-js';

/** Expired, already used, or not of the sign-in this agent waits for. */
export const LINK_EXPIRED = 'sign-in link expired';
/** Any other failure of a link. */
export const LINK_REFUSED = 'sign-in link refused';

// Codes of the service for a link it no longer knows, has timed out, or that
// belongs to another sign-in than the one waiting here.
const EXPIRED_CODES = new Set([
  'otp_expired',
  'flow_state_expired',
  'flow_state_not_found',
  'bad_code_verifier',
  'pkce_code_verifier_not_found',
]);

export type SignInLink = { code: string } | { failure: string };

/** The code to exchange, the failure the link reports, or null for a link that asks for nothing. */
export function readSignInLink(url: string): SignInLink | null {
  const params = new URL(url).searchParams;
  if (['error', 'error_code', 'error_description'].some((name) => params.get(name))) {
    return { failure: EXPIRED_CODES.has(params.get('error_code') ?? '') ? LINK_EXPIRED : LINK_REFUSED };
  }
  const code = params.get('code');
  return code ? { code } : null;
}

/** Why an exchange gave no session, without the service's or the library's own words. */
export function exchangeFailure(error: AuthError | null): string {
  if (error && isAuthRetryableFetchError(error)) {
    return error.status ? `server error (${error.status})` : 'Could not reach Norrel';
  }
  return error?.code && EXPIRED_CODES.has(error.code) ? LINK_EXPIRED : LINK_REFUSED;
}
