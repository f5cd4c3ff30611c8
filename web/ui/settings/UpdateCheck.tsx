// The version line and "Check for updates", with the outcome in words.
import { useState } from 'preact/hooks';
import { ActionButton } from '../components/ActionButton';
import { useServices } from '../services';
import { checkForUpdateNow, outcomeText, type UpdateOutcome } from './update_now';

export function UpdateCheck() {
  const services = useServices();
  const [checking, setChecking] = useState(false);
  const [outcome, setOutcome] = useState<UpdateOutcome | null>(null);

  const check = async () => {
    setChecking(true);
    setOutcome(null);
    setOutcome(await checkForUpdateNow(services));
    setChecking(false);
  };

  return (
    <div class="settings__version">
      <div class="settings__row">
        <span class="settings__version-text">Kelvo Time {services.build.appVersion}</span>
        <ActionButton variant="secondary" busy={checking} onClick={() => void check()}>
          Check for updates
        </ActionButton>
      </div>
      <p class={`settings__outcome${outcome?.kind === 'failed' ? ' settings__outcome--error' : ''}`} role="status">
        {checking ? 'Checking…' : outcome ? outcomeText(outcome) : ''}
      </p>
    </div>
  );
}
