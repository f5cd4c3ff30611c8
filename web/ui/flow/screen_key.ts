// Which screen the root flow shows, from its state, by fixed precedence.

export type Route = 'login' | 'consent' | 'policy_upgrade' | 'ready';
export type ScreenKey = 'boot' | 'oauth' | 'resolving' | 'consent' | 'policy' | 'ready' | 'offline' | 'login';

export interface ScreenKeyInput {
  loading: boolean;
  callbackMessage: string | null;
  hasSession: boolean;
  route: Route;
  /** No session yet, but a saved one waits for the network: not the sign-in screen. */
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
  if (hasSession) return BY_ROUTE[route];
  return waitingForNetwork ? 'offline' : 'login';
}
