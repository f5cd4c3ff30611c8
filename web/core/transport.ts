// The one way requests reach the ERP's API. Every request carries the access
// token and the identity headers, written here once; the caller says whether
// it has an idempotency key and whether a 401 is worth a forced refresh and a
// second try. Answers come back as they arrived: reading them, and choosing
// the words for what went wrong, stays with each caller.

/** What the transport needs of the session manager. */
export interface TokenSource {
  getAccessToken(force?: boolean): Promise<string | null>;
  currentSession(): unknown | null;
}

/** What the transport needs of the local identity. */
export interface IdentitySource {
  currentWorkspaceSlug(): string;
  deviceId(): string;
}

export interface TransportDeps {
  apiBaseUrl: string;
  session: TokenSource;
  identity: IdentitySource;
  fetch?: typeof fetch;
}

/**
 * What an answer of 401 leads to. The API client refreshes the token once and
 * sends again; the offline queue's sends and the activity batch take the
 * answer as it is (the queue holds the action, the batch reports a refusal).
 */
export type On401 = 'refresh-and-retry' | 'no-retry';

export interface TransportRequest<P extends On401 = On401> {
  method: string;
  /** Already JSON text, unless the caller's headers name another type. */
  body?: string;
  /** The caller's own headers; the identity headers and the key override them. */
  headers?: Record<string, string>;
  /** Sent as Idempotency-Key. */
  idempotencyKey?: string;
  on401: P;
  /** Told as each request goes out, after its token was found. */
  onSend?: () => void;
  /** Told each answer's status, 0 when a request got none; not told when nothing was sent. */
  onStatus?: (status: number) => void;
}

/** What became of a request. */
export type Delivery<P extends On401 = On401> =
  | { kind: 'answered'; response: Response }
  /** The fetch failed: no answer. `failure` is what it threw. */
  | { kind: 'unanswered'; failure: unknown }
  /** No access token: nothing was sent. */
  | { kind: 'signed-out' }
  /** Answered 401, and the forced refresh brought no token; `sessionKept` when the session was not ended by it. */
  | (P extends 'refresh-and-retry' ? { kind: 'refresh-failed'; sessionKept: boolean } : never);

function requestHeaders(token: string, identity: IdentitySource, request: TransportRequest): Headers {
  const headers = new Headers(request.headers);
  headers.set('Authorization', `Bearer ${token}`);
  headers.set('x-workspace-slug', identity.currentWorkspaceSlug());
  headers.set('x-device-id', identity.deviceId());
  if (request.body !== undefined && !headers.has('Content-Type')) headers.set('Content-Type', 'application/json');
  if (request.idempotencyKey !== undefined) headers.set('Idempotency-Key', request.idempotencyKey);
  return headers;
}

export class Transport {
  private readonly fetchFn: typeof fetch;

  constructor(private readonly deps: TransportDeps) {
    this.fetchFn = deps.fetch ?? ((input, init) => globalThis.fetch(input, init));
  }

  /** Sends `path` (below the API base) with the session's token. */
  async send<P extends On401>(path: string, request: TransportRequest<P>): Promise<Delivery<P>> {
    const token = await this.deps.session.getAccessToken();
    if (!token) return { kind: 'signed-out' };
    request.onSend?.();
    let response: Response;
    try {
      response = await this.fetchFn(this.deps.apiBaseUrl + path, {
        method: request.method,
        body: request.body,
        headers: requestHeaders(token, this.deps.identity, request),
      });
    } catch (failure) {
      request.onStatus?.(0);
      return { kind: 'unanswered', failure };
    }
    request.onStatus?.(response.status);
    if (response.status !== 401 || request.on401 === 'no-retry') return { kind: 'answered', response };
    // The second request asks for its token as the first did: the refresh has stored the new one.
    if (await this.deps.session.getAccessToken(true)) return this.send(path, { ...request, on401: 'no-retry' });
    return { kind: 'refresh-failed', sessionKept: Boolean(this.deps.session.currentSession()) } as Delivery<P>;
  }

  /**
   * Whether the API answers OPTIONS `path` with a 2xx within `limitMs`: no
   * token, no identity headers. Never fails.
   */
  async probe(path: string, limitMs: number): Promise<boolean> {
    const controller = new AbortController();
    const timer = setTimeout(() => controller.abort(), limitMs);
    try {
      const response = await this.fetchFn(this.deps.apiBaseUrl + path, { method: 'OPTIONS', signal: controller.signal });
      return response.status >= 200 && response.status <= 299;
    } catch {
      return false;
    } finally {
      clearTimeout(timer);
    }
  }
}
