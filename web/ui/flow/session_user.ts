// Whose session it is. A refreshed token keeps the user; only a change of
// user (or of workspace) is a reason to load the screens again.
import { tokenClaims } from '../../core/token_claims';
import type { SessionLike } from '../services';

function tokenSubject(token: string): string | null {
  const sub = tokenClaims(token)?.sub;
  return typeof sub === 'string' && sub ? sub : null;
}

/** The user's id from the session record, else from the access token; the token itself when neither says. */
export function sessionUser(session: SessionLike): string {
  const id = (session.user as { id?: unknown } | null | undefined)?.id;
  if (typeof id === 'string' && id) return id;
  return tokenSubject(session.access_token) ?? session.access_token;
}
