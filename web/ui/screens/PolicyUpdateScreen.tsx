// The workspace raised its activity mode: the user consents again before
// tracking continues. The first device name is not kept, so the platform
// name serves as the label.
import { useState } from 'preact/hooks';
import { ActionButton } from '../components/ActionButton';
import { ErrorAlert } from '../components/ErrorAlert';
import { ScreenFrame } from '../components/ScreenFrame';
import { failureText } from '../../core/error_message';
import { useServices, type DesktopAgentPolicy } from '../services';
import { modeName } from './ConsentScreen';

interface Props {
  policy: DesktopAgentPolicy;
  onComplete: () => void;
}

export function PolicyUpdateScreen({ policy, onComplete }: Props) {
  const services = useServices();
  const mode = policy.activityTracking.mode;
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);

  const accept = async () => {
    setError(null);
    setBusy(true);
    try {
      const platform = await services.desktop.getPlatform();
      await services.api.registerDevice(platform, platform, mode);
      services.identity.storeConsentedMode(mode);
      services.identity.markDeviceRegistered();
      onComplete();
    } catch (failure) {
      setError(failureText(failure, 'Could not update consent'));
    } finally {
      setBusy(false);
    }
  };

  return (
    <ScreenFrame class="policy-screen">
      <p class="eyebrow eyebrow--warning">Action required</p>
      <h1 class="screen-heading">Updated privacy policy</h1>
      <p class="screen-lead">Your employer changed desktop activity settings. Review before tracking continues.</p>
      <section class="card warning-card" aria-label="Policy change">
        <p class="warning-card__title">Policy change · {modeName(mode)}</p>
        <p class="warning-card__text">{services.workspace.consentSummary(mode)}</p>
        {mode === 'app_names' && (
          <p class="warning-card__text">
            Application names only — not screenshots, keystrokes, or window contents. Data is retained for 90 days.
          </p>
        )}
      </section>
      <p class="device-id">Device ID · {services.identity.deviceId()}</p>
      {error !== null && (
        <ErrorAlert compact error={services.errors.describeError(error)} onDismiss={() => setError(null)} />
      )}
      <ActionButton fullWidth busy={busy} onClick={accept}>
        {busy ? 'Saving…' : 'I agree — continue'}
      </ActionButton>
    </ScreenFrame>
  );
}
