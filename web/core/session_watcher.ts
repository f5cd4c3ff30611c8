// The main window's companion of the session manager: restores the session
// at start, reports start-up progress, and keeps the refresh triggers running
// for as long as the session has an expiry. Framework-free: the screens wrap
// it in a hook through subscribe(). The early check is planned from the time
// the session has left on this computer's clocks, once per arrival, and runs
// on a timer: a wall clock that is off or that jumps does not bring it forward.
import { PERIODIC_CHECK_MS, type SessionManager } from './session';
import type { AuthSession } from './types';

export type BootStepStatus = 'pending' | 'loading' | 'done' | 'error';

export interface BootStep {
  label: string;
  status: BootStepStatus;
}

export interface SessionWatcherState {
  session: AuthSession | null;
  loading: boolean;
  bootSteps: BootStep[];
  /**
   * Not signed out, but waiting for the service: no session yet while a saved
   * one waits for an answer, or a session held while refreshes keep bringing
   * expired ones.
   */
  waitingForNetwork?: boolean;
}

export const EARLY_CHECK_MS = 300_000;
/** While a start without network waits for it: the reachability probe's period. */
export const RESTORE_RETRY_MS = 15_000;

const BOOT_LABELS = ['Reading saved credentials', 'Restoring secure session', 'Preparing sign-in'];

const steps = (...statuses: BootStepStatus[]): BootStep[] =>
  BOOT_LABELS.map((label, i) => ({ label, status: statuses[i] }));

export class SessionWatcher {
  private state: SessionWatcherState = { session: null, loading: true, bootSteps: steps('loading', 'pending', 'pending') };
  private listeners: Array<(state: SessionWatcherState) => void> = [];
  private unsubscribeManager: (() => void) | null = null;
  private stopTriggers: (() => void) | null = null;
  private earlyCheck: ReturnType<typeof setTimeout> | null = null;
  /** The session whose triggers run: each arrival is a new record with its own expiry. */
  private watched: AuthSession | null = null;
  private stopRetrying: (() => void) | null = null;

  constructor(
    private readonly manager: SessionManager,
    private readonly win: Pick<Window, 'addEventListener' | 'removeEventListener'> | undefined = globalThis.window,
    private readonly doc: Pick<Document, 'addEventListener' | 'removeEventListener' | 'visibilityState'> | undefined = globalThis.document,
  ) {}

  getState(): SessionWatcherState {
    return this.state;
  }

  subscribe(listener: (state: SessionWatcherState) => void): () => void {
    this.listeners.push(listener);
    return () => {
      this.listeners = this.listeners.filter((l) => l !== listener);
    };
  }

  /** Subscribes to the manager and runs the first restore; resolves when it has ended. */
  async start(): Promise<void> {
    this.unsubscribeManager = this.manager.subscribe((session) => this.setSession(session));
    try {
      const session = await this.manager.restoreSession((stage) => {
        if (stage === 'restoring_session') this.update({ bootSteps: steps('done', 'loading', 'pending') });
      });
      this.update({ bootSteps: steps('done', 'done', 'done') });
      this.setSession(session);
      if (!session && this.manager.holdsRefreshToken()) {
        this.update({ waitingForNetwork: true });
        this.retryUntilRestored();
      }
    } catch {
      // A failing keychain read ends the restore with no session: the sign-in screen shows.
    } finally {
      this.update({ loading: false });
    }
  }

  /**
   * Restores again without progress reporting and takes the result as the
   * session. Asked for (a "Try again"), it refreshes even while a run of
   * expired sessions holds refreshes back.
   */
  async refresh(): Promise<AuthSession | null> {
    this.manager.retryStalled();
    const session = await this.manager.restoreSession();
    this.setSession(session);
    return session;
  }

  stop(): void {
    this.unsubscribeManager?.();
    this.unsubscribeManager = null;
    this.stopWatching();
    this.stopRetrying?.();
  }

  /**
   * A start without network ends the restore at once (the saved token is kept
   * and the screens say the agent is waiting for the service, not signed out);
   * the session comes back by itself when the network does, without a new sign-in.
   */
  private retryUntilRestored(): void {
    const retry = () => void this.manager.restoreSession().catch(() => undefined);
    const timer = setInterval(retry, RESTORE_RETRY_MS);
    this.win?.addEventListener('online', retry);
    this.stopRetrying = () => {
      clearInterval(timer);
      this.win?.removeEventListener('online', retry);
      this.stopRetrying = null;
    };
  }

  private update(patch: Partial<SessionWatcherState>): void {
    this.state = { ...this.state, ...patch };
    for (const listener of [...this.listeners]) listener(this.state);
  }

  private setSession(session: AuthSession | null): void {
    const stalled = !!session && this.manager.refreshStalled();
    const settled = (!!session && !stalled) || !this.manager.holdsRefreshToken();
    if (settled) this.stopRetrying?.();
    if (stalled) this.update({ session, waitingForNetwork: true });
    else this.update(settled ? { session, waitingForNetwork: false } : { session });
    if (session === this.watched) return;
    this.stopWatching();
    const left = session ? this.manager.msUntilExpiry() : null;
    if (session && left !== null) this.watch(session, left);
  }

  private watch(session: AuthSession, msLeft: number): void {
    this.watched = session;
    this.stopTriggers = this.startRefreshTriggers();
    const check = () => void this.manager.getAccessToken().catch(() => undefined);
    const delay = msLeft - EARLY_CHECK_MS;
    if (delay <= 0) check();
    else this.earlyCheck = setTimeout(check, delay);
  }

  private stopWatching(): void {
    this.stopTriggers?.();
    this.stopTriggers = null;
    if (this.earlyCheck !== null) clearTimeout(this.earlyCheck);
    this.earlyCheck = null;
    this.watched = null;
  }

  /** Token checks every 240 s, when the page becomes visible and when the network is back. */
  startRefreshTriggers(): () => void {
    const doc = this.doc;
    const win = this.win;
    const check = () => void this.manager.getAccessToken().catch(() => undefined);
    const onVisibility = () => {
      if (doc?.visibilityState === 'visible') check();
    };
    const interval = setInterval(check, PERIODIC_CHECK_MS);
    doc?.addEventListener('visibilitychange', onVisibility);
    win?.addEventListener('online', check);
    return () => {
      clearInterval(interval);
      doc?.removeEventListener('visibilitychange', onVisibility);
      win?.removeEventListener('online', check);
    };
  }
}
