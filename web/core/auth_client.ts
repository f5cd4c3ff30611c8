// The hosted-auth client, configured for a desktop agent: PKCE sign-in flow,
// no automatic refresh, no session persistence, no session detection in the
// page URL. The session lives in this window's memory only; the PKCE code
// verifier goes to the keychain so that a browser sign-in survives an agent
// restart between sending the link and opening it.
import { GoTrueClient, type AuthTokenResponse, type SupportedStorage } from '@supabase/auth-js';

export const PKCE_VERIFIER_ACCOUNT = 'pkce_code_verifier';
const VERIFIER_SUFFIX = '-code-verifier';

export interface KeychainPort {
  get(account: string): Promise<string | null>;
  set(account: string, secret: string): Promise<void>;
  delete(account: string): Promise<void>;
}

/** The client stores JSON text; the keychain keeps the bare verifier. */
function decodeStored(value: string): string {
  try {
    const decoded: unknown = JSON.parse(value);
    return typeof decoded === 'string' ? decoded : value;
  } catch {
    return value;
  }
}

export interface AuthStorage extends SupportedStorage {
  /** Runs `work` with the verifier kept whatever the client removes meanwhile. */
  keepingVerifier<T>(work: () => Promise<T>): Promise<T>;
}

/**
 * Memory storage, except for the PKCE code verifier, which is kept in the
 * keychain under its own account. Deletes of a verifier known to be absent are
 * skipped: the client clears it on every saved session.
 */
export function createAuthStorage(keychain: KeychainPort): AuthStorage {
  const memory = new Map<string, string>();
  let verifierAbsent = false;
  let keeping = 0;
  return {
    async getItem(key) {
      if (!key.endsWith(VERIFIER_SUFFIX)) return memory.get(key) ?? null;
      const value = await keychain.get(PKCE_VERIFIER_ACCOUNT);
      verifierAbsent = value === null;
      return value === null ? null : JSON.stringify(value);
    },
    async setItem(key, value) {
      if (!key.endsWith(VERIFIER_SUFFIX)) return void memory.set(key, value);
      await keychain.set(PKCE_VERIFIER_ACCOUNT, decodeStored(value));
      verifierAbsent = false;
    },
    async removeItem(key) {
      if (!key.endsWith(VERIFIER_SUFFIX)) return void memory.delete(key);
      if (verifierAbsent || keeping > 0) return;
      await keychain.delete(PKCE_VERIFIER_ACCOUNT);
      verifierAbsent = true;
    },
    async keepingVerifier(work) {
      keeping += 1;
      try {
        return await work();
      } finally {
        keeping -= 1;
      }
    },
  };
}

/** The client ignores `storage` when persistence is off, so the adapter is put in place here. */
export class AgentAuthClient extends GoTrueClient {
  constructor(
    options: ConstructorParameters<typeof GoTrueClient>[0],
    private readonly agentStorage: AuthStorage,
  ) {
    super(options);
    this.storage = agentStorage;
  }

  private get verifierKey(): string {
    return `${this.storageKey}${VERIFIER_SUFFIX}`;
  }

  /** Whether a browser sign-in begun here waits for its link: its verifier is in the keychain. */
  async signInWaiting(): Promise<boolean> {
    return (await this.agentStorage.getItem(this.verifierKey)) !== null;
  }

  /**
   * Exchanges a sign-in link's code. The client drops the verifier after any
   * attempt; here it goes only with a session, so a code that is refused (a
   * forged link, say) leaves the genuine link able to sign in.
   */
  async exchangeWaitingCode(code: string): Promise<AuthTokenResponse> {
    const answer = await this.agentStorage.keepingVerifier(() => this.exchangeCodeForSession(code));
    if (answer.data.session) await this.agentStorage.removeItem(this.verifierKey);
    return answer;
  }

  /**
   * Drops the client's copy of the session. Called before a refresh with an
   * explicit token: holding an expiring session, the client would otherwise
   * first refresh that one itself and then send the already-rotated token a
   * second time.
   */
  async forgetSession(): Promise<void> {
    await this.storage.removeItem(this.storageKey);
  }
}

export interface AuthClientSettings {
  supabaseUrl: string;
  supabaseAnonKey: string;
  keychain: KeychainPort;
  fetch?: typeof fetch;
}

export function createAuthClient(settings: AuthClientSettings): AgentAuthClient {
  const { supabaseUrl, supabaseAnonKey } = settings;
  return new AgentAuthClient(
    {
      url: `${supabaseUrl.replace(/\/+$/, '')}/auth/v1`,
      headers: { apikey: supabaseAnonKey, Authorization: `Bearer ${supabaseAnonKey}` },
      flowType: 'pkce',
      autoRefreshToken: false,
      persistSession: false,
      detectSessionInUrl: false,
      fetch: settings.fetch,
    },
    createAuthStorage(settings.keychain),
  );
}
