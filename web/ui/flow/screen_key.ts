// Which screen the root flow shows, from its state, by fixed precedence.

export type Route = 'login' | 'consent' | 'policy_upgrade' | 'ready';
export type ScreenKey = 'boot' | 'oauth' | 'resolving' | 'consent' | 'policy' | 'ready' | 'offline' | 'login';

export interface ScreenKeyInput {
  loading: boolean;
  callbackMessage: string | null;
  hasSession: boolean;
  route: Route;
  /**
   * Waiting for the service, not signed out: a saved session waits for the
   * network, or the session is held while refreshes bring only expired ones.
   */
  waitingForNetwork?: boolean;
}

const BY_ROUTE: Record<Route, ScreenKey> = {
  login: 'resolving',
  consent: 'consent',
  policy_upgrade: 'policy',
  ready: 'ready',
};

export function screenKey({ loading, callbackMessage, hasSession, route, waitingForNetwork }: ScreenKeyInput): ScreenKey {
  if (loading) return 'boot';
  if (callbackMessage !== null) return 'oauth';
  if (waitingForNetwork) return 'offline';
  return hasSession ? BY_ROUTE[route] : 'login';
}
