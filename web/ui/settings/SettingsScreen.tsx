// Settings: what this computer does for the person (start at login, the
// reminder), what it shares, the connection check and the version with its
// update check. Shown in place of the dashboard's content, like "What Kelvo
// Time shares", while the tracking loops keep running.
import { useEffect, useRef } from 'preact/hooks';
import { ConnectionDetails } from '../connection/ConnectionDetails';
import { StartAtLoginSwitch } from './StartAtLoginSwitch';
import { ReminderSwitch } from './ReminderSwitch';
import { UpdateCheck } from './UpdateCheck';
import './settings.css';

interface Props {
  onBack: () => void;
  /** Opens "What Kelvo Time shares". */
  onShowShared: () => void;
}

export function SettingsScreen({ onBack, onShowShared }: Props) {
  const heading = useRef<HTMLHeadingElement>(null);
  // Screen readers start at the new screen's name.
  useEffect(() => heading.current?.focus(), []);

  return (
    <div
      class="settings-screen"
      onKeyDown={(e) => {
        if (e.key === 'Escape') onBack();
      }}
    >
      <header class="settings-screen__head">
        <button type="button" class="link-button settings-screen__back" aria-label="Back" onClick={onBack}>
          ‹ Back
        </button>
        <h1 class="settings-screen__title" tabIndex={-1} ref={heading}>
          Settings
        </h1>
      </header>
      <div class="settings-screen__body">
        <section class="settings__group" aria-label="This computer">
          <StartAtLoginSwitch />
          <ReminderSwitch />
        </section>
        <section class="settings__group" aria-label="Privacy">
          <button type="button" class="link-button settings__link" onClick={onShowShared}>
            What Kelvo Time shares
          </button>
        </section>
        <section class="settings__group" aria-label="Connection">
          <ConnectionDetails label="Check connection" />
        </section>
        <section class="settings__group" aria-label="Version">
          <UpdateCheck />
        </section>
      </div>
    </div>
  );
}
