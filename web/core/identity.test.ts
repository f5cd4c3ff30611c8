import { beforeEach, describe, expect, it } from 'vitest';
import { LocalIdentity, STORAGE_KEYS, isValidDeviceId } from './identity';

// happy-dom's localStorage: the webview's own storage cannot run under Vitest.
let identity: LocalIdentity;
let made: number;
const NEW_ID = '0f8fad5b-d9cb-469f-a165-70867728950e';

beforeEach(() => {
  localStorage.clear();
  made = 0;
  identity = new LocalIdentity(localStorage, 'kelvo-ai', () => {
    made += 1;
    return NEW_ID;
  });
});

describe('workspace slug', () => {
  it.each([
    [null, 'kelvo-ai'],
    ['', 'kelvo-ai'],
    ['    ', 'kelvo-ai'],
    ['  acme ', 'acme'],
  ])('stored %j reads as %s', (stored, expected) => {
    if (stored !== null) localStorage.setItem(STORAGE_KEYS.workspaceSlug, stored);
    expect(identity.currentWorkspaceSlug()).toBe(expected);
  });

  it('is stored trimmed', () => {
    identity.storeWorkspaceSlug('  acme  ');
    expect(localStorage.getItem('kelvo-desktop-workspace-slug')).toBe('acme');
  });
});

describe('device id', () => {
  it.each([
    ['upper case v4', '0F8FAD5B-D9CB-469F-A165-70867728950E', true],
    ['version 1', 'c232ab00-9414-11ec-b3c8-9f6bdeced846', true],
    ['variant b', '0f8fad5b-d9cb-569f-b165-70867728950e', true],
    ['all zero', '00000000-0000-0000-0000-000000000000', false],
    ['version 6', '0f8fad5b-d9cb-669f-a165-70867728950e', false],
    ['version 0', '0f8fad5b-d9cb-069f-a165-70867728950e', false],
    ['variant c', '0f8fad5b-d9cb-469f-c165-70867728950e', false],
    ['braces', '{0f8fad5b-d9cb-469f-a165-70867728950e}', false],
    ['truncated', '0f8fad5b-d9cb-469f-a165-70867728950', false],
    ['empty', '', false],
  ])('%s: kept = %s', (_name, stored, kept) => {
    expect(isValidDeviceId(stored)).toBe(kept);
    localStorage.setItem(STORAGE_KEYS.deviceId, stored);
    expect(identity.deviceId()).toBe(kept ? stored : NEW_ID);
    expect(localStorage.getItem('kelvo-desktop-device-id')).toBe(kept ? stored : NEW_ID);
  });

  it('is made once and then reused', () => {
    expect(identity.deviceId()).toBe(NEW_ID);
    expect(identity.deviceId()).toBe(NEW_ID);
    expect(made).toBe(1);
  });

  it('defaults to a random UUID from the platform', () => {
    const real = new LocalIdentity(localStorage, 'kelvo-ai');
    expect(isValidDeviceId(real.deviceId())).toBe(true);
  });
});

describe('registration and consent', () => {
  it.each([
    ['true', true],
    ['TRUE', false],
    ['1', false],
    [null, false],
  ])('registered flag %j means registered = %s', (stored, expected) => {
    if (stored !== null) localStorage.setItem(STORAGE_KEYS.registered, stored);
    expect(identity.isDeviceRegistered()).toBe(expected);
  });

  it('resetRegistration keeps the device id and the slug', () => {
    const id = identity.deviceId();
    identity.storeWorkspaceSlug('acme');
    identity.markDeviceRegistered();
    identity.storeConsentedMode('idle_only');
    identity.resetRegistration();
    expect(identity.isDeviceRegistered()).toBe(false);
    expect(identity.consentedMode()).toBeNull();
    expect(identity.deviceId()).toBe(id);
    expect(identity.currentWorkspaceSlug()).toBe('acme');
  });

  it('adopts a server registration', () => {
    identity.storeConsentedMode('idle_only');
    identity.adoptServerRegistration({ consent_mode: 'app_names' });
    expect(localStorage.getItem('kelvo-desktop-registered')).toBe('true');
    expect(identity.consentedMode()).toBe('app_names');
  });

  it('keeps an unknown consented mode as it is', () => {
    identity.storeConsentedMode('screenshots');
    expect(identity.consentedMode()).toBe('screenshots');
  });
});
