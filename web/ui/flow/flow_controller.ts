// The root flow's state machine without the screens: the load sequence with
// its run numbers, the workspace change, sign-in callbacks and the hand-offs
// of the screens. Each run compares its number after every wait, so a stale
// run changes nothing.
import {
  advanceSteps,
  completeSteps,
  failSteps,
  startSteps,
  type BootStep,
} from '../format';
import { failureText } from '../../core/error_message';
import type { DesktopAgentPolicy, SessionLike, ServicesPick } from '../services';
import type { Route } from './screen_key';
import { sessionUser } from './session_user';

export const LOAD_LABELS = [
  'Verifying session',
  'Finding your workspace',
  'Loading employee profile',
  'Checking device registration',
  'Preparing dashboard',
];
export const CALLBACK_LABELS = ['Verifying OAuth callback', 'Saving secure session', 'Opening workspace'];
const UNREACHABLE = 'Could not reach Norrel — is pnpm dev running?';
/** The tray's own text, as before anyone signed in. */
export const SIGNED_OUT_TRAY_TEXT = 'Kelvo Time';

export interface FlowState {
  route: Route;
  policy: DesktopAgentPolicy | null;
  loadError: string | null;
  /** The last load failed without an answer: worth retrying once the API can be reached. */
  loadErrorOffline: boolean;
  loadSteps: BootStep[];
  callbackMessage: string | null;
  /** The callback failed; `callbackMessage` holds what went wrong until the user moves on. */
  callbackFailed: boolean;
  callbackSteps: BootStep[];
  /** The dashboard follows this computer's registration (not a policy upgrade or a restore). */
  firstRegistration: boolean;
}

export type FlowServices = ServicesPick<{
  session: 'getAccessToken' | 'currentSession' | 'signOut' | 'isAuthCallbackUrl' | 'completeBrowserSignIn';
  workspace: 'resolve' | 'needsNewConsent';
  api: 'getMe' | 'errorStatus';
  identity: 'storeWorkspaceSlug' | 'adoptServerRegistration' | 'isDeviceRegistered' | 'consentedMode' | 'resetRegistration';
  windows: 'showAndFocus';
  errors: 'friendlyMessage';
  desktop: 'setTrayTooltip';
}>;

export interface FlowHost {
  /** The session the watcher holds right now. */
  heldSession(): SessionLike | null;
  /** The watcher's restore-again operation. */
  refresh(): Promise<unknown>;
}

/** A failure raised by the flow itself that carries a status. */
class StatusFailure extends Error {
  constructor(message: string, readonly status: number) {
    super(message);
  }
}

export class FlowController {
  private state: FlowState = {
    route: 'login',
    policy: null,
    loadError: null,
    loadErrorOffline: false,
    loadSteps: startSteps(LOAD_LABELS),
    callbackMessage: null,
    callbackFailed: false,
    callbackSteps: startSteps(CALLBACK_LABELS),
    firstRegistration: false,
  };
  private runNumber = 0;
  /** The user whose screens the last successful load prepared; null while none is loaded. */
  private loadedUser: string | null = null;
  private hadSession = false;
  private readonly listeners = new Set<(state: FlowState) => void>();

  constructor(private readonly services: FlowServices, private readonly host: FlowHost) {}

  get current(): FlowState {
    return this.state;
  }

  subscribe(listener: (state: FlowState) => void): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }

  private set(change: Partial<FlowState>): void {
    this.state = { ...this.state, ...change };
    for (const listener of this.listeners) listener(this.state);
  }

  async runLoadSequence(session?: SessionLike | null): Promise<void> {
    const run = ++this.runNumber;
    const stale = () => run !== this.runNumber;
    const s = this.services;
    const target = session ?? this.host.heldSession();
    this.loadedUser = null;
    if (!target) {
      this.set({ route: 'login', policy: null, loadError: null, loadErrorOffline: false, loadSteps: startSteps(LOAD_LABELS) });
      // The tray would otherwise keep the signed-out user's day on show.
      if (this.hadSession) void s.desktop.setTrayTooltip(SIGNED_OUT_TRAY_TEXT).catch(() => undefined);
      this.hadSession = false;
      return;
    }
    this.hadSession = true;
    this.set({ route: 'login', loadSteps: startSteps(LOAD_LABELS), loadError: null, loadErrorOffline: false });
    try {
      const token = await s.session.getAccessToken();
      if (stale()) return;
      if (!token && !s.session.currentSession()) throw new StatusFailure('Session expired — sign in again', 401);

      this.set({ loadSteps: advanceSteps(LOAD_LABELS, 0) });
      await s.workspace.resolve();
      if (stale()) return;

      this.set({ loadSteps: advanceSteps(LOAD_LABELS, 1) });
      const me = await s.api.getMe();
      if (stale()) return;

      s.identity.storeWorkspaceSlug(me.workspace.slug);
      this.set({ loadError: null, policy: me.desktop_agent, loadSteps: advanceSteps(LOAD_LABELS, 2) });
      const serverRegistration = me.device_registration ?? null;
      if (serverRegistration) s.identity.adoptServerRegistration(serverRegistration);

      const registered = !!serverRegistration || s.identity.isDeviceRegistered();
      const consented = s.identity.consentedMode() || serverRegistration?.consent_mode || null;
      const upgradeDue = s.workspace.needsNewConsent(me.desktop_agent.activityTracking.mode, consented);
      this.set({ loadSteps: advanceSteps(LOAD_LABELS, 3) });

      this.loadedUser = sessionUser(target);
      if (!registered) this.set({ loadSteps: completeSteps(LOAD_LABELS), route: 'consent' });
      else if (upgradeDue) this.set({ loadSteps: completeSteps(LOAD_LABELS), route: 'policy_upgrade' });
      else this.set({ loadSteps: completeSteps(LOAD_LABELS), route: 'ready', firstRegistration: false });
    } catch (failure) {
      if (stale()) return;
      const loading = this.state.loadSteps.findIndex((step) => step.status === 'loading');
      const raw = failureText(failure, UNREACHABLE);
      const status = failure instanceof StatusFailure ? failure.status : s.api.errorStatus(failure);
      this.set({
        loadSteps: failSteps(LOAD_LABELS, loading < 0 ? 1 : loading),
        loadError: s.errors.friendlyMessage(raw, status),
        loadErrorOffline: status === 0,
        route: 'login',
      });
    }
  }

  /**
   * A session publication: sign-in, sign-out, a completed callback or a token
   * refresh. The same user keeps the screen as it is (the dashboard with what
   * the user typed), unless no load has succeeded for them yet.
   */
  sessionPublished(session: SessionLike | null): Promise<void> {
    if (session && this.loadedUser !== null && this.state.route !== 'login' && sessionUser(session) === this.loadedUser) {
      return Promise.resolve();
    }
    return this.runLoadSequence(session);
  }

  /** The dashboard's poll found a policy that needs a new consent: ask for it now. */
  policyTightened(policy: DesktopAgentPolicy): void {
    if (this.state.route === 'ready') this.set({ policy, route: 'policy_upgrade' });
  }

  /** After the dashboard stored a newly chosen workspace slug. */
  changeWorkspace(): Promise<void> {
    this.services.identity.resetRegistration();
    this.set({ loadSteps: startSteps(LOAD_LABELS), route: 'login' });
    return this.runLoadSequence();
  }

  /** The consent or policy screen registered the device. */
  registrationCompleted(): void {
    this.set({ route: 'ready', firstRegistration: this.state.route === 'consent' });
  }

  /** The dashboard has already signed out. */
  signedOut(): void {
    this.set({ route: 'login' });
  }

  /** The way out of the loading screen: sign out and start over. */
  async signOutAndReset(): Promise<void> {
    try {
      await this.services.session.signOut();
      this.set({ loadError: null, route: 'login', loadSteps: startSteps(LOAD_LABELS) });
    } catch (failure) {
      // The session is still held (the keychain refused the delete): say so
      // on the same screen instead of leaving the button without an answer.
      this.set({ loadError: this.services.errors.friendlyMessage(failureText(failure, 'Sign out failed')) });
    }
  }

  async completeCallback(url: string): Promise<void> {
    const s = this.services;
    if (!s.session.isAuthCallbackUrl(url)) return;
    this.set({ callbackMessage: 'Completing sign in…', callbackFailed: false, callbackSteps: startSteps(CALLBACK_LABELS) });
    try {
      await s.session.completeBrowserSignIn(url);
      this.set({ callbackSteps: advanceSteps(CALLBACK_LABELS, 0) });
      await this.host.refresh();
      this.set({ callbackSteps: advanceSteps(CALLBACK_LABELS, 1) });
      this.set({ callbackMessage: null, callbackSteps: completeSteps(CALLBACK_LABELS) });
    } catch (failure) {
      this.set({
        callbackSteps: failSteps(CALLBACK_LABELS, 0),
        callbackMessage: s.errors.friendlyMessage(failureText(failure, 'OAuth failed')),
        callbackFailed: true,
      });
    }
    // The user just clicked a link in the browser: answer where they can see it, success or not.
    await s.windows.showAndFocus().catch(() => undefined);
  }

  /** The way back from a failed callback: to the dashboard with a session, else to sign-in. */
  leaveCallbackError(): void {
    if (this.state.callbackFailed) this.set({ callbackMessage: null, callbackFailed: false });
  }
}
