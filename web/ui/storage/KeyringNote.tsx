// The note that the keyring is locked, so the sign-in lasts only for this
// run; shown on the sign-in screen and the dashboard while it holds. With the
// window out of sight the desktop hears it once per run.
import { useEffect, useState } from 'preact/hooks';
import { notifyDesktop } from '../desktop_notification';
import { useServices, type UiServices } from '../services';

let notified = false;

async function notifyUnlessInFront(services: UiServices, text: string): Promise<void> {
  if (notified) return;
  notified = true;
  try {
    if (await services.windows.mainInFront()) return;
    await notifyDesktop(services.notifications, 'Kelvo Time', text);
  } catch {
    // The note on screen still says it.
  }
}

export function KeyringNote() {
  const services = useServices();
  const [text, setText] = useState(() => services.keyringNotice.current());

  useEffect(() => {
    const show = (next: string | null) => {
      setText(next);
      if (next) void notifyUnlessInFront(services, next);
    };
    show(services.keyringNotice.current());
    return services.keyringNotice.subscribe(show);
  }, [services]);

  if (!text) return null;
  return (
    <p class="clock-note keyring-note" role="note">
      {text}
    </p>
  );
}

/** Lets the next locked keyring notify again, for tests. */
export function resetKeyringNote(): void {
  notified = false;
}
