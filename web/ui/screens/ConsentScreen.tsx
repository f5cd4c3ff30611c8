// First use: the user names the device and consents to the workspace's
// activity mode; a successful registration completes the flow's step.
import { useEffect, useRef, useState } from 'preact/hooks';
import { ActionButton } from '../components/ActionButton';
import { ErrorAlert } from '../components/ErrorAlert';
import { ScreenFrame } from '../components/ScreenFrame';
import { TextField } from '../components/TextField';
import { failureText } from '../../core/error_message';
import { useServices, type DesktopAgentPolicy } from '../services';

/** A mode as shown to people: underscores become spaces. */
export const modeName = (mode: string) => mode.replace(/_/g, ' ');

interface Props {
  policy: DesktopAgentPolicy;
  onComplete: () => void;
}

export function ConsentScreen({ policy, onComplete }: Props) {
  const services = useServices();
  const mode = policy.activityTracking.mode;
  const [deviceName, setDeviceName] = useState('');
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const edited = useRef(false);

  // Offer this computer's own name; what the user has typed already wins.
  useEffect(() => {
    let gone = false;
    services
      .desktop.getHostName()
      .then((name) => !gone && !edited.current && typeof name === 'string' && setDeviceName(name.trim()))
      .catch(() => {
        // No name to offer: the field stays empty, as the platform name stands in.
      });
    return () => {
      gone = true;
    };
  }, [services]);

  const submit = async (e: Event) => {
    e.preventDefault();
    setError(null);
    setBusy(true);
    try {
      const platform = await services.desktop.getPlatform();
      await services.api.registerDevice(deviceName.trim() || platform, platform, mode);
      services.identity.markDeviceRegistered();
      services.identity.storeConsentedMode(mode);
      onComplete();
    } catch (failure) {
      setError(failureText(failure, 'Registration failed'));
    } finally {
      setBusy(false);
    }
  };

  return (
    <ScreenFrame class="consent-screen">
      <p class="eyebrow">One-time setup</p>
      <h1 class="screen-heading">Register this device</h1>
      <p class="screen-lead">Link this computer to your employee profile for attendance and time tracking.</p>
      <section class="card privacy-card" aria-label="Privacy">
        <p class="privacy-card__title">Privacy · {modeName(mode)}</p>
        <p class="privacy-card__text">{services.workspace.consentSummary(mode)}</p>
      </section>
      <form class="form" onSubmit={submit}>
        <TextField
          label="Device name"
          placeholder="e.g. Office laptop"
          value={deviceName}
          onInput={(e) => {
            edited.current = true;
            setDeviceName((e.currentTarget as HTMLInputElement).value);
          }}
        />
        {error !== null && (
          <ErrorAlert compact error={services.errors.describeError(error)} onDismiss={() => setError(null)} />
        )}
        <ActionButton type="submit" fullWidth busy={busy}>
          {busy ? 'Registering…' : 'I agree — register device'}
        </ActionButton>
      </form>
    </ScreenFrame>
  );
}
