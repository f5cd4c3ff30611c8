// Start at login goes on after this computer's first registration (a
// workplace agent is meant to run all day), and the dashboard says so once,
// in a note that stays until dismissed. The native side applies the default
// only while no choice has been made on this computer, so an "off" chosen
// earlier stands and the notice never repeats.
import { useEffect, useState } from 'preact/hooks';
import type { UiServices } from '../services';

export const START_AT_LOGIN_NOTICE = 'Kelvo Time will start when you log in. You can turn this off under Settings.';

/** Whether the note shows, and how to dismiss it. */
export function useStartAtLoginDefault(services: UiServices, firstRegistration: boolean): [boolean, () => void] {
  const [shown, setShown] = useState(false);
  useEffect(() => {
    if (!firstRegistration) return;
    let live = true;
    // Left off on a failure: nothing the user did failed, and the switch shows the state.
    void services.startAtLogin.enableByDefault().then(
      (on) => live && on && setShown(true),
      () => undefined,
    );
    return () => {
      live = false;
    };
  }, []);
  return [shown, () => setShown(false)];
}
