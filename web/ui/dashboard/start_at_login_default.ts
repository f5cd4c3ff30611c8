// Start at login goes on after this computer's first registration (a
// workplace agent is meant to run all day), and the dashboard says so once.
// The native side applies the default only while no choice has been made on
// this computer, so an "off" chosen earlier stands and the notice never repeats.
import { useEffect, useRef } from 'preact/hooks';
import type { UiServices } from '../services';

export const START_AT_LOGIN_NOTICE = 'Kelvo Time will start when you log in. You can turn this off under Account.';

/** `shown`: the dashboard itself is on screen (not its placeholder), its notice toast listening. */
export function useStartAtLoginDefault(services: UiServices, firstRegistration: boolean, shown: boolean) {
  const turnedOn = useRef<Promise<boolean> | null>(null);
  useEffect(() => {
    // Left off on a failure: nothing the user did failed, and the switch shows the state.
    if (firstRegistration) turnedOn.current = services.startAtLogin.enableByDefault().catch(() => false);
  }, []);
  // A parent's effects run after its children's: the toast has subscribed by now.
  useEffect(() => {
    const pending = turnedOn.current;
    if (!shown || !pending) return;
    turnedOn.current = null;
    void pending.then((on) => on && services.publishNotice(START_AT_LOGIN_NOTICE));
  }, [shown]);
}
