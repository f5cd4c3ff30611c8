// The Settings screen's switch for start at login. It shows the autostart
// entry's state, the same the tray's check item shows: read when the
// dashboard opens and whenever the window comes into view again, and told of
// every change made elsewhere (the tray, the desktop's own settings).
import { useEffect, useState } from 'preact/hooks';
import { ToggleSwitch } from '../components/ToggleSwitch';
import { useServices } from '../services';

export const START_AT_LOGIN_LABEL = 'Start Kelvo Time when I log in';
export const START_AT_LOGIN_FAILED = "Couldn't change start at login. Try again.";
export const START_AT_LOGIN_UNUSABLE_PATH =
  "Kelvo Time can't start at login from the folder it's installed in: its path has a % sign or characters the desktop can't read. Install it in another folder to turn this on.";
/** How the native side's refusal for such a path begins; trying again would not help. */
const UNUSABLE_PATH_ERROR = 'cannot start at login from this path';

export function StartAtLoginSwitch() {
  const services = useServices();
  const access = services.startAtLogin;
  // null until read; the switch stays away where the setting cannot be read at all.
  const [on, setOn] = useState<boolean | null>(null);
  const [busy, setBusy] = useState(false);

  useEffect(() => {
    let gone = false;
    const read = () =>
      access.get().then(
        (value) => !gone && setOn(value),
        () => {},
      );
    void read();
    const onVisible = () => document.visibilityState === 'visible' && void read();
    document.addEventListener('visibilitychange', onVisible);
    let unlisten: (() => void) | null = null;
    access
      .onChange((value) => !gone && setOn(value))
      .then((stop) => (gone ? stop() : (unlisten = stop)))
      .catch(() => {
        // Without the event, changes made elsewhere show when the window is shown again.
      });
    return () => {
      gone = true;
      document.removeEventListener('visibilitychange', onVisible);
      unlisten?.();
    };
  }, [access]);

  if (on === null) return null;

  const change = async (wanted: boolean) => {
    // Shown at once; what the entry says afterwards has the last word.
    setOn(wanted);
    setBusy(true);
    try {
      setOn(await access.set(wanted));
    } catch (error) {
      const unusable = String(error).startsWith(UNUSABLE_PATH_ERROR);
      services.notices.publish(unusable ? START_AT_LOGIN_UNUSABLE_PATH : START_AT_LOGIN_FAILED, 'error');
      await access.get().then(setOn, () => {});
    } finally {
      setBusy(false);
    }
  };

  return (
    <div class="settings__start">
      <ToggleSwitch label={START_AT_LOGIN_LABEL} checked={on} disabled={busy} onChange={(value) => void change(value)} />
    </div>
  );
}
