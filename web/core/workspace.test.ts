import { beforeEach, describe, expect, it } from 'vitest';
import { ApiClientError } from './api_client';
import { LocalIdentity } from './identity';
import type { ActivityMode, MeProfile, WorkspaceSummary } from './types';
import { consentPending, consentSummary, decideRegistration, modeLabel, modeRank, needsNewConsent, resolveWorkspace } from './workspace';

// happy-dom's localStorage stands in for the webview's.
let identity: LocalIdentity;
beforeEach(() => {
  localStorage.clear();
  identity = new LocalIdentity(localStorage, 'kelvo-ai');
});

const ws = (slug: string): WorkspaceSummary => ({ id: `id-${slug}`, slug, name: slug.toUpperCase() });
// The workspace list is the only thing resolution reads of the API client.
const listing = (list: WorkspaceSummary[]) => ({ listWorkspaces: async () => list });

describe('resolveWorkspace', () => {
  it.each([
    ['nothing stored: the default slug is looked for first', null, ['other', 'kelvo-ai'], 'kelvo-ai'],
    ['stored slug in the list', 'beta', ['alpha', 'beta'], 'beta'],
    ['stored slug not in the list: the first entry', 'gone', ['alpha', 'beta'], 'alpha'],
    ['slugs compare exactly', 'Beta', ['alpha', 'beta'], 'alpha'],
  ])('%s', async (_name, stored, slugs, expected) => {
    if (stored) identity.storeWorkspaceSlug(stored);
    expect(await resolveWorkspace(listing(slugs.map(ws)), identity)).toBe(expected);
    expect(identity.currentWorkspaceSlug()).toBe(expected);
  });

  it('an empty list fails with status 403 and the no-access text', async () => {
    const error = (await resolveWorkspace(listing([]), identity).catch((e: unknown) => e)) as ApiClientError;
    expect(error).toBeInstanceOf(ApiClientError);
    expect([error.message, error.status]).toEqual([
      'No workspace access for this account. Your login works, but no workspace is linked in Norrel.',
      403,
    ]);
  });
});

describe('modes and consent', () => {
  it.each([
    ['off', 0],
    ['idle_only', 1],
    ['active_idle_summary', 2],
    ['app_names', 3],
    ['screenshots', null],
    ['', null],
  ])('rank of %j is %s', (mode, rank) => {
    expect(modeRank(mode)).toBe(rank);
  });

  it.each<[string, string | null, boolean]>([
    ['idle_only', 'app_names', false],
    ['app_names', 'active_idle_summary', true],
    ['idle_only', 'idle_only', false],
    ['active_idle_summary', 'off', true],
    ['off', null, false],
    ['off', '', false],
    ['idle_only', null, true],
    ['app_names', null, true],
    ['app_names', 'unknown', true],
    ['idle_only', 'null', true],
    ['off', 'unknown', false],
    ['unknown', 'off', false],
  ])('policy %s, consented %j → new consent %s', (policy, consented, expected) => {
    expect(needsNewConsent(policy, consented)).toBe(expected);
  });

  it.each([
    ['off', 'Desktop punch and timer events only — no activity sampling.'],
    ['idle_only', "We pause your timer when idle. We don't track apps."],
    ['active_idle_summary', 'Active vs idle summaries may be collected during logged time per your workspace policy.'],
    ['app_names', 'This workspace collects application names during logged time. Only continue if you consent.'],
    ['anything else', 'Desktop punch and timer events only — no activity sampling.'],
  ])('consent sentence of %s', (mode, sentence) => {
    expect(consentSummary(mode)).toBe(sentence);
  });

  it('shows mode names with spaces', () => {
    expect(modeLabel('active_idle_summary')).toBe('active idle summary');
  });
});

describe('decideRegistration', () => {
  const profile = (mode: ActivityMode, registration: ActivityMode | null, slug = 'acme'): MeProfile => ({
    employee: { full_name: 'Dana Demo' },
    workspace: { slug, name: 'Acme' },
    desktop_agent: {
      activityTracking: { mode, enableAppNameTracking: false, uploadIntervalSeconds: 300 },
      idleDetection: { enabled: true, pauseTimerAfterMinutes: 10 },
      attendanceFromDesktop: true,
      timeTrackingFromDesktop: true,
    },
    device_registration: registration ? { consent_mode: registration } : null,
    enabled_modules: [],
  });

  it('an unregistered device goes to consent; the profile slug is stored', () => {
    expect(decideRegistration(profile('off', null, 'beta'), identity)).toBe('consent');
    expect(identity.currentWorkspaceSlug()).toBe('beta');
  });

  it('a server registration overwrites a stored consented mode before the decision', () => {
    identity.markDeviceRegistered();
    identity.storeConsentedMode('idle_only');
    expect(decideRegistration(profile('app_names', 'app_names'), identity)).toBe('dashboard');
    expect(identity.consentedMode()).toBe('app_names');
  });

  it.each<[string, ActivityMode, string | null, string]>([
    ['stricter policy', 'app_names', 'idle_only', 'policy_update'],
    ['lowered policy keeps the higher consent', 'idle_only', 'app_names', 'dashboard'],
    ['registered flag without a consented mode', 'idle_only', null, 'policy_update'],
  ])('locally registered, %s', (_name, mode, consented, step) => {
    identity.markDeviceRegistered();
    if (consented) identity.storeConsentedMode(consented);
    expect(decideRegistration(profile(mode, null), identity)).toBe(step);
  });

  it.each<[string, unknown]>([
    ['without a consent mode', undefined],
    ['with a null consent mode', null],
    ['with an unknown consent mode', 'screenshots'],
  ])('a server registration %s counts as no consent: the policy screen asks', (_name, mode) => {
    const p = profile('idle_only', null);
    p.device_registration = { consent_mode: mode } as unknown as MeProfile['device_registration'];
    expect(decideRegistration(p, identity)).toBe('policy_update');
    expect(identity.consentedMode()).not.toBe('null');
    expect(consentPending('idle_only', identity)).toBe(true);
  });

  it('after a workspace switch the device goes through consent again with the same id', () => {
    const id = identity.deviceId();
    identity.markDeviceRegistered();
    identity.storeConsentedMode('off');
    identity.resetRegistration();
    expect(decideRegistration(profile('off', null, 'beta'), identity)).toBe('consent');
    expect(identity.deviceId()).toBe(id);
  });
});
