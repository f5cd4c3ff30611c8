// Which desktop actions the flow's screens refuse, and with what: every screen
// but the dashboard has no button for them. While the session is being
// restored or the workspace loaded, actions wait instead.
import type { FlowState } from '../flow/flow_controller';
import type { ScreenKey } from '../flow/screen_key';
import type { FriendlyError } from '../services';

export const SIGNED_OUT: FriendlyError = { title: 'Not signed in', message: 'Sign in to Kelvo Time first.' };
export const NOT_REGISTERED: FriendlyError = {
  title: 'Device not registered',
  message: 'Register this device in Kelvo Time first.',
};
export const POLICY_PENDING: FriendlyError = {
  title: 'Updated privacy policy',
  message: 'Review the updated privacy policy in Kelvo Time first.',
};

type FlowFailures = Pick<FlowState, 'loadError' | 'callbackFailed' | 'callbackMessage'>;

export function screenRefusal(
  key: ScreenKey,
  state: FlowFailures,
  describeError: (raw: string) => FriendlyError,
): FriendlyError | null {
  switch (key) {
    case 'login':
      return SIGNED_OUT;
    case 'consent':
      return NOT_REGISTERED;
    case 'policy':
      return POLICY_PENDING;
    case 'offline':
      return describeError('Could not reach Norrel');
    case 'resolving':
      return state.loadError === null ? null : { title: "Couldn't load workspace", message: state.loadError };
    case 'oauth':
      return state.callbackFailed ? { title: "Couldn't complete sign in", message: state.callbackMessage ?? '' } : null;
    case 'boot':
    case 'ready':
      return null;
  }
}
