// The signed-in user's session with the hosted authentication service:
// sign-in, browser sign-in completion, access tokens with single-flight
// refresh, the refresh token kept in the keychain, and sign-out. What
// triggers a token check is the session watcher's business.
import { thrownMessage } from './error_message';
import { createAuthClient, type AgentAuthClient, type KeychainPort } from './auth_client';
import { refreshGrant, signOutGlobally } from './auth_requests';
import { isKeyringLocked } from './keyring_notice';
import { isRejectedRefreshText } from './refresh_failure';
import { LINK_EXPIRED, exchangeFailure, readSignInLink } from './sign_in_link';
import type { SessionChannel, SessionNews, SessionNewsBody } from './session_channel';
import type { AuthSession } from './types';
import {
  isFresh,
  isJustReceived,
  msLeft,
  systemClocks,
  timingAtReceipt,
  type Clocks,
  type SessionTiming,
} from './session_timing';

export type SessionListener = (session: AuthSession | null) => void;
export type RestoreStage = 'reading_credentials' | 'restoring_session' | 'ready';

export const REFRESH_TOKEN_ACCOUNT = 'refresh_token';
export const PERIODIC_CHECK_MS = 240_000;
/**
 * Refreshes in a row whose sessions arrived already expired, after which the
 * manager stops refreshing for expiry: another one would be no better.
 */
export const STALE_RUN_LIMIT = 3;
/** How long such a run pauses refreshes before one more is tried. */
export const STALL_PAUSE_MS = PERIODIC_CHECK_MS;

/** A sign-in callback: path ending "/auth/callback", or scheme "kelvo:" with host "auth". */
export function isAuthCallbackUrl(url: string): boolean {
  let parsed: URL;
  try {
    parsed = new URL(url);
  } catch {
    return false;
  }
  return parsed.pathname.endsWith('/auth/callback') || (parsed.protocol === 'kelvo:' && parsed.host === 'auth');
}

export interface SessionManagerDeps {
  supabaseUrl: string;
  supabaseAnonKey: string;
  authCallback: string;
  keychain: KeychainPort;
  fetch?: typeof fetch;
  /** The wall and monotonic clocks; the system's by default. */
  clocks?: Clocks;
  /** Told the service's clock minus this computer's at every session's arrival (null: unknown). */
  onClockSkew?: (skewMs: number | null) => void;
  /** Carries new sessions and sign-outs to the other window's manager. */
  channel?: SessionChannel;
  /** Forgets what the device kept about the user (the sent log) when the session ends here. */
  forgetUserData?: () => Promise<void>;
}

export class SessionManager {
  private client: AgentAuthClient | null = null;
  private session: AuthSession | null = null;
  /** When the current session arrived and how long it lives from then. */
  private timing: SessionTiming | null = null;
  /** Refreshes in a row that brought an already expired session. */
  private staleRun = 0;
  /** Monotonic time at which such a run stopped refreshing; null while none has. */
  private stalledAt: number | null = null;
  private lastAccessToken: string | null = null;
  private cachedRefreshToken: string | null = null;
  private pendingRefresh: Promise<AuthSession | null> | null = null;
  private listeners: SessionListener[] = [];
  /** Refresh tokens known to be rotated already, by this window or the other one. */
  private readonly spent = new Set<string>();
  private readonly sender = Math.random().toString(36).slice(2);
  private readonly clocks: Clocks;

  constructor(private readonly deps: SessionManagerDeps) {
    this.clocks = deps.clocks ?? systemClocks;
    deps.channel?.listen((news) => this.onNews(news));
  }

  private auth(): AgentAuthClient {
    this.client ??= createAuthClient(this.deps);
    return this.client;
  }

  currentSession(): AuthSession | null {
    return this.session;
  }

  /** Whether a refresh token is held that the service has not refused (a restore may still succeed). */
  holdsRefreshToken(): boolean {
    return this.cachedRefreshToken !== null || !!this.session?.refresh_token;
  }

  /** The access token of the current session, as last published. */
  accessToken(): string | null {
    return this.lastAccessToken;
  }

  /** Time left before the current access token expires, on this computer's clocks; null without one. */
  msUntilExpiry(): number | null {
    return this.session ? msLeft(this.timing, this.clocks) : null;
  }

  /**
   * Whether refreshes keep bringing sessions that are expired on arrival, so
   * that the manager holds on to the last one and refreshes only now and then.
   */
  refreshStalled(): boolean {
    return this.stalledAt !== null && !!this.session;
  }

  /** Lets the next token request refresh even though a run of expired sessions stopped refreshes. */
  retryStalled(): void {
    if (this.stalledAt !== null) this.stalledAt = this.clocks.monotonic() - STALL_PAUSE_MS;
  }

  subscribe(listener: SessionListener): () => void {
    this.listeners.push(listener);
    return () => {
      this.listeners = this.listeners.filter((l) => l !== listener);
    };
  }

  private publish(session: AuthSession | null, timing: SessionTiming | null = null): void {
    this.session = session;
    this.timing = session ? timing : null;
    if (!session) {
      this.staleRun = 0;
      this.stalledAt = null;
    }
    this.lastAccessToken = session?.access_token ?? null;
    if (session?.refresh_token) this.cachedRefreshToken = session.refresh_token;
    for (const listener of [...this.listeners]) listener(session);
  }

  private async storeRefreshToken(token: string): Promise<void> {
    if (!token.trim()) throw new Error('Cannot save an empty refresh token');
    await this.deps.keychain.set(REFRESH_TOKEN_ACCOUNT, token);
  }

  /**
   * Times a session that has just arrived. A refresh whose session is
   * expired on arrival lengthens the run; at its limit refreshes stop for a
   * while. A fresh session, or one the user signed in for, ends the run.
   */
  private arrived(session: AuthSession, how: 'refresh' | 'sign_in' | 'other_window', lifetimeLeftMs?: number): SessionTiming {
    const timing = timingAtReceipt(session, this.clocks, lifetimeLeftMs);
    if (how === 'sign_in' || isFresh(timing, this.clocks)) {
      this.staleRun = 0;
      this.stalledAt = null;
    } else if (how === 'refresh') {
      this.staleRun += 1;
      if (this.staleRun >= STALE_RUN_LIMIT) this.stalledAt = this.clocks.monotonic();
    }
    this.deps.onClockSkew?.(timing.skewMs);
    return timing;
  }

  /** Expiry is no reason to refresh: the session is fresh, or it arrived a moment ago. */
  private holdsUsableSession(): boolean {
    return !!this.session && (isFresh(this.timing, this.clocks) || isJustReceived(this.timing, this.clocks));
  }

  /** A run of expired sessions stopped refreshes, and its pause is not over. */
  private refreshPaused(): boolean {
    return !!this.session && this.stalledAt !== null && this.clocks.monotonic() - this.stalledAt < STALL_PAUSE_MS;
  }

  private async adopt(session: AuthSession): Promise<AuthSession> {
    const timing = this.arrived(session, 'sign_in');
    this.cachedRefreshToken = session.refresh_token;
    try {
      await this.storeRefreshToken(session.refresh_token);
    } catch (failure) {
      // A locked keyring the person chose not to unlock: the session holds
      // for this run, and the next refresh tries the keychain again.
      if (!isKeyringLocked(failure)) throw failure;
      console.warn('[session] keychain locked, session kept in memory:', thrownMessage(failure));
    }
    this.publish(session, timing);
    return session;
  }

  private async clearStoredSession(): Promise<void> {
    await this.deps.keychain.delete(REFRESH_TOKEN_ACCOUNT);
    this.cachedRefreshToken = null;
    await this.forgetUserData();
    this.publish(null);
  }

  // A log that cannot be cleared must not keep the user signed in; it still
  // drops its entries after seven days.
  private async forgetUserData(): Promise<void> {
    try {
      await this.deps.forgetUserData?.();
    } catch (failure) {
      console.warn('[session] could not clear what the device kept:', thrownMessage(failure));
    }
  }

  private announce(news: SessionNewsBody): void {
    void Promise.resolve(this.deps.channel?.announce({ ...news, sender: this.sender })).catch(
      () => undefined,
    );
  }

  /** The other window rotated the token or signed out: follow it without a request of our own. */
  private onNews(news: SessionNews): void {
    if (news.sender === this.sender) return;
    if (news.kind === 'signed_out') {
      if (this.cachedRefreshToken) this.spent.add(this.cachedRefreshToken);
      this.cachedRefreshToken = null;
      if (this.session) this.publish(null);
      return;
    }
    const next = news.session;
    if (!next?.refresh_token || this.spent.has(next.refresh_token)) return;
    if (next.access_token === this.session?.access_token) return;
    const own = this.cachedRefreshToken ?? this.session?.refresh_token;
    if (own && own !== next.refresh_token) this.spent.add(own);
    this.publish(next, this.arrived(next, 'other_window', news.lifetimeLeftMs));
  }

  /**
   * The token to refresh with. The keychain is shared by both windows: a stored
   * token that differs from this window's and that this window has not seen
   * rotated is newer. Otherwise the newest token this window knows, which may
   * be newer than the stored one when a keychain write failed.
   */
  private async resolveRefreshToken(): Promise<string | null> {
    const own = this.cachedRefreshToken ?? this.session?.refresh_token ?? null;
    let stored: string | null;
    try {
      stored = await this.deps.keychain.get(REFRESH_TOKEN_ACCOUNT);
    } catch (failure) {
      if (own) return own;
      throw failure;
    }
    if (stored && stored !== own && !this.spent.has(stored)) {
      if (own) this.spent.add(own);
      this.cachedRefreshToken = stored;
      return stored;
    }
    return own ?? stored;
  }

  private async readStored(): Promise<string | null | undefined> {
    try {
      return await this.deps.keychain.get(REFRESH_TOKEN_ACCOUNT);
    } catch {
      return undefined;
    }
  }

  /** Single flight: while a refresh runs, every caller gets its result. */
  refreshWithToken(token: string): Promise<AuthSession | null> {
    if (this.pendingRefresh) return this.pendingRefresh;
    const pending = this.runRefresh(token).finally(() => {
      if (this.pendingRefresh === pending) this.pendingRefresh = null;
    });
    this.pendingRefresh = pending;
    return pending;
  }

  private async runRefresh(token: string, mayFollowKeychain = true): Promise<AuthSession | null> {
    try {
      const outcome = await refreshGrant(this.deps, token);
      if (outcome.session) {
        const session = outcome.session;
        const timing = this.arrived(session, 'refresh');
        this.spent.add(token);
        this.cachedRefreshToken = session.refresh_token;
        try {
          await this.storeRefreshToken(session.refresh_token);
        } catch (failure) {
          // The session is good: keep it. The keychain holds the spent token,
          // which this window will not send again; the next refresh stores anew.
          console.warn('[session] keychain write failed:', thrownMessage(failure));
        }
        this.publish(session, timing);
        this.announce({ kind: 'rotated', session, lifetimeLeftMs: msLeft(timing, this.clocks) ?? undefined });
        return session;
      }
      if (outcome.answered && isRejectedRefreshText(outcome.message)) return await this.rejected(token, mayFollowKeychain);
      return null;
    } catch (thrown) {
      if (isRejectedRefreshText(thrownMessage(thrown))) await this.rejected(token, false);
      return null;
    }
  }

  /**
   * The service refused `token`. The keychain entry goes only when it still
   * holds that token: another window may have stored a newer one meanwhile,
   * which is tried once instead.
   */
  private async rejected(token: string, mayFollowKeychain: boolean): Promise<AuthSession | null> {
    this.spent.add(token);
    if (this.cachedRefreshToken === token) this.cachedRefreshToken = null;
    const stored = await this.readStored();
    if (stored && stored !== token && !this.spent.has(stored)) {
      if (mayFollowKeychain) return this.runRefresh(stored, false);
      this.publish(null);
      return null;
    }
    if (stored === undefined) this.publish(null);
    else await this.clearStoredSession();
    return null;
  }

  /**
   * A token without a request while the session is fresh or just arrived;
   * forced (the API refused the token), a refresh in any case, except while a
   * run of expired sessions has paused refreshes: then the held token.
   */
  async getAccessToken(force = false): Promise<string | null> {
    if (this.refreshPaused() || (!force && this.holdsUsableSession())) return this.session!.access_token;
    const token = await this.resolveRefreshToken();
    if (!token) return null;
    const refreshed = await this.refreshWithToken(token);
    return refreshed?.access_token ?? null;
  }

  async restoreSession(onProgress?: (stage: RestoreStage) => void): Promise<AuthSession | null> {
    onProgress?.('reading_credentials');
    const token = await this.resolveRefreshToken();
    if (!token) {
      if (!this.session) this.publish(null);
      onProgress?.('ready');
      return this.session;
    }
    if (this.refreshPaused() || this.holdsUsableSession()) {
      onProgress?.('ready');
      return this.session;
    }
    onProgress?.('restoring_session');
    const restored = await this.refreshWithToken(token);
    onProgress?.('ready');
    return restored;
  }

  async passwordSignIn(email: string, password: string): Promise<AuthSession> {
    const { data, error } = await this.auth().signInWithPassword({ email, password });
    if (error || !data.session) throw new Error(error?.message || 'Sign in failed');
    return this.adopt(data.session);
  }

  isAuthCallbackUrl(url: string): boolean {
    return isAuthCallbackUrl(url);
  }

  /**
   * Completes a browser sign-in with the link it came back with. Anyone can
   * hand the agent a link, so a code is exchanged only while a sign-in begun
   * here waits for it, and a failure is one of the catalogue's own texts.
   */
  async completeBrowserSignIn(url: string): Promise<AuthSession | null> {
    const link = readSignInLink(url);
    if (!link) return null;
    const client = this.auth();
    if (!(await client.signInWaiting())) throw new Error(LINK_EXPIRED);
    if ('failure' in link) throw new Error(link.failure);
    const { data, error } = await client.exchangeWaitingCode(link.code);
    if (error || !data.session) throw new Error(exchangeFailure(error));
    return this.adopt(data.session);
  }

  /**
   * Begins a browser sign-in: the service mails a link that returns to the
   * callback URL with a code. The PKCE verifier waits in the keychain.
   */
  async sendMagicLink(email: string): Promise<void> {
    const { error } = await this.auth().signInWithOtp({
      email,
      options: { emailRedirectTo: this.deps.authCallback },
    });
    if (error) throw new Error(error.message || 'Sign in failed');
  }

  async signOut(): Promise<void> {
    // Global sign-out with the session's own access token, sent only when a
    // session is held; whatever the service answers is ignored, and a network
    // that swallows the request holds it up for its time limit at most.
    const accessToken = this.session?.access_token;
    if (accessToken) await signOutGlobally(this.deps, accessToken);
    if (this.client) await this.client.forgetSession();
    await this.deps.keychain.delete(REFRESH_TOKEN_ACCOUNT);
    await this.forgetUserData();
    if (this.cachedRefreshToken) this.spent.add(this.cachedRefreshToken);
    this.session = null;
    this.lastAccessToken = null;
    this.cachedRefreshToken = null;
    this.publish(null);
    this.announce({ kind: 'signed_out' });
  }
}
