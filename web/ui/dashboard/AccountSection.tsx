// Who is signed in and where: the workspace switch and sign-out, and the way
// to Settings (this computer's switches, what it shares, connection, version).
import { useEffect, useRef, useState } from 'preact/hooks';
import { ActionButton } from '../components/ActionButton';
import { failureText } from '../../core/error_message';
import { useServices, type MeProfile, type WorkspaceSummary } from '../services';
import { SignOutDialog } from './SignOutDialog';

interface Props {
  me: MeProfile;
  onSignedOut: () => void;
  onWorkspaceChanged: () => void;
  /** Opens the Settings screen. */
  onShowSettings: () => void;
  /** Back from Settings: the keyboard continues at its button. */
  focusSettings?: boolean;
}

export function AccountSection({ me, onSignedOut, onWorkspaceChanged, onShowSettings, focusSettings = false }: Props) {
  const services = useServices();
  const section = useRef<HTMLElement>(null);
  useEffect(() => {
    if (focusSettings) section.current?.querySelector<HTMLButtonElement>('.account-section__settings')?.focus();
  }, []);
  const [open, setOpen] = useState(false);
  const [workspaces, setWorkspaces] = useState<WorkspaceSummary[] | null>(null);
  const [loading, setLoading] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [confirming, setConfirming] = useState(false);
  const [signingOut, setSigningOut] = useState(false);

  const load = async () => {
    setLoading(true);
    setError(null);
    try {
      setWorkspaces(await services.api.listWorkspaces());
    } catch (failure) {
      setError(failureText(failure, 'Could not load workspaces'));
    } finally {
      setLoading(false);
    }
  };

  const toggle = () => {
    if (open) return setOpen(false);
    setOpen(true);
    // A failed or empty answer is asked again only at the next opening.
    if (!workspaces || workspaces.length === 0) void load();
  };

  const choose = (workspace: WorkspaceSummary) => {
    if (workspace.slug !== services.identity.currentWorkspaceSlug()) {
      services.identity.storeWorkspaceSlug(workspace.slug);
      onWorkspaceChanged();
    }
    setOpen(false);
  };

  // The dialog stays, busy, until the sign-out has finished: the user sees
  // it run, and cannot press anything on the dashboard meanwhile.
  const signOut = async () => {
    setSigningOut(true);
    try {
      await services.session.signOut();
      onSignedOut();
    } catch (failure) {
      setSigningOut(false);
      setConfirming(false);
      services.notices.publish(services.errors.friendlyMessage(failureText(failure, 'Sign out failed')), 'error');
    }
  };

  const current = services.identity.currentWorkspaceSlug();
  let list;
  if (loading) list = <p class="workspace-list__note">Loading workspaces…</p>;
  else if (error !== null) list = <p class="workspace-list__note workspace-list__note--error">{services.errors.friendlyMessage(error)}</p>;
  else if (!workspaces || workspaces.length === 0) list = <p class="workspace-list__note">No workspaces are linked to this account.</p>;
  else if (workspaces.length === 1) list = <p class="workspace-list__note">You only have access to this workspace.</p>;
  else
    list = workspaces.map((w) => (
      <button key={w.id} type="button" class="workspace-option" onClick={() => choose(w)}>
        <span>{w.name}</span>
        {w.slug === current && <span class="badge badge--on">Active</span>}
      </button>
    ));

  return (
    <section class="account-section" aria-labelledby="account-label" ref={section}>
      <div class="account-section__row">
        <div class="account-section__who">
          <span class="account-section__label" id="account-label">
            Account
          </span>
          <span class="account-section__name">{me.employee.full_name}</span>
          {me.employee.email && <span class="account-section__email">{me.employee.email}</span>}
          <span class="account-section__workspace">{me.workspace.name}</span>
        </div>
        <div class="account-section__actions">
          <button type="button" class="link-button" aria-expanded={open ? 'true' : 'false'} onClick={toggle}>
            {open ? 'Close' : 'Switch'}
          </button>
          <ActionButton variant="secondary" class="account-section__settings" onClick={onShowSettings}>
            Settings
          </ActionButton>
          <ActionButton variant="secondary" onClick={() => setConfirming(true)}>
            Sign out
          </ActionButton>
        </div>
      </div>
      {open && <div class="workspace-list">{list}</div>}
      {confirming && (
        <SignOutDialog busy={signingOut} onCancel={() => setConfirming(false)} onConfirm={() => void signOut()} />
      )}
    </section>
  );
}
