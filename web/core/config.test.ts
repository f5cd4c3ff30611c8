import { readFileSync } from 'node:fs';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { APP_VERSION, loadAgentConfig, makeIdempotencyKey } from './config';

const REQUIRED = {
  KELVO_SUPABASE_URL: 'https://auth.example.test',
  KELVO_SUPABASE_ANON_KEY: 'anon-key',
  KELVO_API_BASE_URL: 'https://erp.example.test/api/v1',
};

describe('loadAgentConfig', () => {
  it.each([
    ['all three missing', {}, 'KELVO_SUPABASE_URL'],
    ['auth URL blank', { ...REQUIRED, KELVO_SUPABASE_URL: '   ' }, 'KELVO_SUPABASE_URL'],
    ['key missing, API base missing too', { KELVO_SUPABASE_URL: 'https://a' }, 'KELVO_SUPABASE_ANON_KEY'],
    ['API base only white space', { ...REQUIRED, KELVO_API_BASE_URL: '\t\n' }, 'KELVO_API_BASE_URL'],
  ])('reports the first missing required setting: %s', (_name, env, key) => {
    expect(() => loadAgentConfig(env)).toThrow(`Missing ${key}. Copy web/.env.example to web/.env and fill values.`);
  });

  it('trims values and applies the defaults of the optional settings', () => {
    const config = loadAgentConfig({
      KELVO_SUPABASE_URL: '  https://auth.example.test ',
      KELVO_SUPABASE_ANON_KEY: ' anon-key',
      KELVO_API_BASE_URL: 'https://erp.example.test/api/v1 ',
      KELVO_WORKSPACE_SLUG: '   ',
    });
    expect(config).toEqual({
      supabaseUrl: 'https://auth.example.test',
      supabaseAnonKey: 'anon-key',
      apiBaseUrl: 'https://erp.example.test/api/v1',
      webBaseUrl: 'https://erp.example.test',
      workspaceSlug: 'kelvo-ai',
      authCallback: 'kelvo://auth/callback',
    });
    expect(Object.isFrozen(config)).toBe(true);
  });

  it.each([
    ['https://erp.example.test/api/v1', 'https://erp.example.test'],
    ['https://erp.example.test/api/v1/', 'https://erp.example.test'],
    ['https://erp.example.test/api/v1//', 'https://erp.example.test/api/v1//'],
    ['https://erp.example.test/api/v2', 'https://erp.example.test/api/v2'],
    ['https://erp.example.test/api/v1/x', 'https://erp.example.test/api/v1/x'],
  ])('derives the web base from %s', (apiBase, webBase) => {
    expect(loadAgentConfig({ ...REQUIRED, KELVO_API_BASE_URL: apiBase }).webBaseUrl).toBe(webBase);
  });

  it('keeps explicit optional settings', () => {
    const config = loadAgentConfig({
      ...REQUIRED,
      KELVO_WEB_BASE_URL: ' https://app.example.test ',
      KELVO_WORKSPACE_SLUG: 'acme',
      KELVO_AUTH_CALLBACK: 'kelvo://auth/callback?x=1',
    });
    expect([config.webBaseUrl, config.workspaceSlug, config.authCallback]).toEqual([
      'https://app.example.test',
      'acme',
      'kelvo://auth/callback?x=1',
    ]);
  });
});

describe('the bundle configuration', () => {
  afterEach(() => {
    vi.unstubAllEnvs();
    vi.resetModules();
  });

  it('fails while the module loads when a required setting is missing', async () => {
    vi.stubEnv('KELVO_SUPABASE_URL', 'https://auth.example.test');
    vi.stubEnv('KELVO_SUPABASE_ANON_KEY', '');
    vi.stubEnv('KELVO_API_BASE_URL', 'https://erp.example.test/api/v1');
    vi.resetModules();
    await expect(import('./agent_config')).rejects.toThrow('Missing KELVO_SUPABASE_ANON_KEY.');
  });

  it('reads the KELVO_ settings of the build', async () => {
    for (const [key, value] of Object.entries(REQUIRED)) vi.stubEnv(key, value);
    vi.stubEnv('KELVO_WORKSPACE_SLUG', 'acme');
    vi.resetModules();
    const { config } = await import('./agent_config');
    expect(config.apiBaseUrl).toBe('https://erp.example.test/api/v1');
    expect(config.workspaceSlug).toBe('acme');
  });
});

describe('shared values', () => {
  it("APP_VERSION is the CMake project's version", () => {
    const cmake = readFileSync(`${process.cwd()}/../CMakeLists.txt`, 'utf8');
    expect(APP_VERSION).toBe(/project\(kelvo_time VERSION ([0-9.]+)/.exec(cmake)![1]);
  });

  it('makes keys of the prefix, a hyphen and a fresh version 4 UUID', () => {
    const first = makeIdempotencyKey('timer_stop');
    const second = makeIdempotencyKey('timer_stop');
    expect(first).toMatch(/^timer_stop-[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
    expect(first).toHaveLength('timer_stop'.length + 1 + 36);
    expect(second).not.toBe(first);
  });
});
