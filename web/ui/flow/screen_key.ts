// Which screen the root flow shows, from its state, by fixed precedence.

export type Route = 'login' | 'consent' | 'policy_upgrade' | 'ready';
export type ScreenKey = 'boot' | 'oauth' | 'resolving' | 'consent' | 'policy' | 'ready' | 'login';

export interface ScreenKeyInput {
  loading: boolean;
  callbackMessage: string | null;
  hasSession: boolean;
  route: Route;
}

const BY_ROUTE: Record<Route, ScreenKey> = {
  login: 'resolving',
  consent: 'consent',
  policy_upgrade: 'policy',
  ready: 'ready',
};

export function screenKey({ loading, callbackMessage, hasSession, route }: ScreenKeyInput): ScreenKey {
  if (loading) return 'boot';
  if (callbackMessage !== null) return 'oauth';
  return hasSession ? BY_ROUTE[route] : 'login';
}
