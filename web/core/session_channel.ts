// News between the two windows' session managers. Each window refreshes on its
// own, but a refresh spends the token for both: the window that rotated it
// says so, and the other adopts the new session instead of sending the spent
// token. A sign-out is passed on the same way.
import type { AuthSession } from './types';

export const SESSION_EVENT = 'kelvo://session';

/**
 * A rotated session carries the time its access token has left, as the
 * sending window measured it: the receiver counts the expiry from there, not
 * from the service's expires_at.
 */
export type SessionNewsBody =
  | { kind: 'rotated'; session: AuthSession; lifetimeLeftMs?: number }
  | { kind: 'signed_out' };

export type SessionNews = SessionNewsBody & { sender: string };

export interface SessionChannel {
  /** Delivered to every window's page, the sender's included. */
  announce(news: SessionNews): Promise<void> | void;
  listen(handler: (news: SessionNews) => void): () => void;
}

/** Over the framework's event service. */
export function eventChannel(
  emit: (event: string, payload: unknown) => Promise<void>,
  listen: (event: string, handler: (e: { payload: unknown }) => void) => Promise<() => void>,
): SessionChannel {
  return {
    announce: (news) => emit(SESSION_EVENT, news),
    listen(handler) {
      let stop: (() => void) | null = null;
      let gone = false;
      listen(SESSION_EVENT, (e) => handler(e.payload as SessionNews))
        .then((unlisten) => (gone ? unlisten() : (stop = unlisten)))
        .catch(() => undefined);
      return () => {
        gone = true;
        stop?.();
      };
    },
  };
}
