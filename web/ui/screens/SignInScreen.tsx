// Password sign-in, plus a sign-in link by email that completes through the
// browser callback. Success needs nothing here: the session publication moves
// the flow on.
import { useEffect, useRef, useState } from 'preact/hooks';
import { ActionButton } from '../components/ActionButton';
import { ErrorAlert } from '../components/ErrorAlert';
import { ScreenFrame } from '../components/ScreenFrame';
import { TextField } from '../components/TextField';
import { failureText } from '../../core/error_message';
import { useServices } from '../services';
import { KeyringNote } from '../storage/KeyringNote';
import { StorageNote } from '../storage/StorageNote';

export function SignInScreen({ initialError }: { initialError: string | null }) {
  const services = useServices();
  const [email, setEmail] = useState('');
  const [password, setPassword] = useState('');
  const [error, setError] = useState<string | null>(initialError);
  const [busy, setBusy] = useState(false);
  const [linkBusy, setLinkBusy] = useState(false);
  const [linkSentTo, setLinkSentTo] = useState<string | null>(null);
  const emailInput = useRef<HTMLInputElement>(null);

  useEffect(() => setError(initialError), [initialError]);

  const edit = (set: (v: string) => void) => (e: Event) => {
    set((e.currentTarget as HTMLInputElement).value);
    if (error !== null) setError(null);
  };

  const submit = async (e: Event) => {
    e.preventDefault();
    setBusy(true);
    setError(null);
    try {
      await services.session.passwordSignIn(email.trim(), password);
    } catch (failure) {
      setError(failureText(failure, 'Sign in failed'));
    } finally {
      setBusy(false);
    }
  };

  const sendLink = async () => {
    // Only the email matters here; let the page's own validation speak for it.
    if (!emailInput.current?.reportValidity()) return;
    setLinkBusy(true);
    setError(null);
    setLinkSentTo(null);
    try {
      await services.session.sendMagicLink(email.trim());
      setLinkSentTo(email.trim());
    } catch (failure) {
      setError(failureText(failure, 'Could not send the sign-in link'));
    } finally {
      setLinkBusy(false);
    }
  };

  const described = error !== null ? services.errors.describeError(error) : null;

  return (
    <ScreenFrame footer="Secure sign-in via your Norrel workspace" class="sign-in-screen">
      <h1 class="screen-heading">Welcome back</h1>
      <p class="screen-lead">Sign in to punch attendance, track time, and sync with your team workspace.</p>
      <StorageNote />
      <KeyringNote />
      {described && <ErrorAlert error={described} onDismiss={() => setError(null)} />}
      {linkSentTo && (
        <p class="info-box" role="status">
          We sent a sign-in link to {linkSentTo}. Open the link in that email on this computer to finish signing in.
        </p>
      )}
      <form class="form" onSubmit={submit}>
        <TextField
          label="Email"
          type="email"
          name="email"
          autocomplete="username"
          required
          value={email}
          onInput={edit(setEmail)}
          inputRef={emailInput}
        />
        <TextField
          label="Password"
          type="password"
          name="password"
          autocomplete="current-password"
          required
          value={password}
          onInput={edit(setPassword)}
        />
        <ActionButton type="submit" fullWidth busy={busy} disabled={linkBusy}>
          {busy ? 'Signing in…' : 'Sign in'}
        </ActionButton>
        <ActionButton variant="ghost" fullWidth busy={linkBusy} disabled={busy} onClick={sendLink}>
          Email me a sign-in link
        </ActionButton>
      </form>
    </ScreenFrame>
  );
}
