// Build-time settings of the interface, the agent version and the
// idempotency-key builder. Pure: the values baked into the bundle are read
// once in agent_config.ts.

declare const __KELVO_APP_VERSION__: string;
// The agent's version, from the CMake project at build time.
export const APP_VERSION: string = __KELVO_APP_VERSION__;

export interface AgentConfig {
  readonly supabaseUrl: string;
  readonly supabaseAnonKey: string;
  readonly apiBaseUrl: string;
  readonly webBaseUrl: string;
  readonly workspaceSlug: string;
  readonly authCallback: string;
}

/** The settings as the bundler exposes them (import.meta.env or a test record). */
export type ConfigEnv = Record<string, unknown>;

export const DEFAULT_WORKSPACE_SLUG = 'kelvo-ai';
export const DEFAULT_AUTH_CALLBACK = 'kelvo://auth/callback';

function setting(env: ConfigEnv, key: string): string {
  const value = env[key];
  return typeof value === 'string' ? value.trim() : '';
}

function required(env: ConfigEnv, key: string): string {
  const value = setting(env, key);
  if (!value) throw new Error(`Missing ${key}. Copy web/.env.example to web/.env and fill values.`);
  return value;
}

/** The web application's origin when no web base is configured: the API base without "/api/v1". */
export function deriveWebBaseUrl(apiBaseUrl: string): string {
  return apiBaseUrl.replace(/\/api\/v1\/?$/, '');
}

/** Builds the record from the KELVO_* settings; throws "Missing …" for the first absent required one. */
export function loadAgentConfig(env: ConfigEnv): AgentConfig {
  const supabaseUrl = required(env, 'KELVO_SUPABASE_URL');
  const supabaseAnonKey = required(env, 'KELVO_SUPABASE_ANON_KEY');
  const apiBaseUrl = required(env, 'KELVO_API_BASE_URL');
  return Object.freeze({
    supabaseUrl,
    supabaseAnonKey,
    apiBaseUrl,
    webBaseUrl: setting(env, 'KELVO_WEB_BASE_URL') || deriveWebBaseUrl(apiBaseUrl),
    workspaceSlug: setting(env, 'KELVO_WORKSPACE_SLUG') || DEFAULT_WORKSPACE_SLUG,
    authCallback: setting(env, 'KELVO_AUTH_CALLBACK') || DEFAULT_AUTH_CALLBACK,
  });
}

/** `prefix`, a hyphen and a fresh random (version 4) UUID. */
export function makeIdempotencyKey(prefix: string): string {
  return `${prefix}-${crypto.randomUUID()}`;
}
