// The values in the webview's local storage that identify this installation
// towards the ERP. Both windows share them; the last write wins.
import type { DeviceRegistration } from './types';

export const STORAGE_KEYS = {
  workspaceSlug: 'kelvo-desktop-workspace-slug',
  deviceId: 'kelvo-desktop-device-id',
  registered: 'kelvo-desktop-registered',
  consentMode: 'kelvo-desktop-consent-mode',
} as const;

const DEVICE_ID = /^[0-9a-f]{8}-[0-9a-f]{4}-[1-5][0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/i;

/** A stored device id is kept only when it is a well-formed version 1–5 UUID. */
export function isValidDeviceId(text: string): boolean {
  return DEVICE_ID.test(text);
}

export class LocalIdentity {
  constructor(
    private readonly storage: Storage,
    private readonly defaultSlug: string,
    private readonly newUuid: () => string = () => crypto.randomUUID(),
  ) {}

  currentWorkspaceSlug(): string {
    const stored = this.storage.getItem(STORAGE_KEYS.workspaceSlug)?.trim();
    return stored || this.defaultSlug;
  }

  storeWorkspaceSlug(slug: string): void {
    this.storage.setItem(STORAGE_KEYS.workspaceSlug, slug.trim());
  }

  deviceId(): string {
    const stored = this.storage.getItem(STORAGE_KEYS.deviceId);
    if (stored !== null && isValidDeviceId(stored)) return stored;
    const id = this.newUuid();
    this.storage.setItem(STORAGE_KEYS.deviceId, id);
    return id;
  }

  isDeviceRegistered(): boolean {
    return this.storage.getItem(STORAGE_KEYS.registered) === 'true';
  }

  markDeviceRegistered(): void {
    this.storage.setItem(STORAGE_KEYS.registered, 'true');
  }

  consentedMode(): string | null {
    return this.storage.getItem(STORAGE_KEYS.consentMode);
  }

  storeConsentedMode(mode: string): void {
    this.storage.setItem(STORAGE_KEYS.consentMode, mode);
  }

  /** Forgets registration and consent (workspace switch); device id and slug stay. */
  resetRegistration(): void {
    this.storage.removeItem(STORAGE_KEYS.registered);
    this.storage.removeItem(STORAGE_KEYS.consentMode);
  }

  /** A registration without a consent mode leaves none stored, so consent is asked again. */
  adoptServerRegistration(registration: DeviceRegistration): void {
    this.markDeviceRegistered();
    const mode: unknown = registration.consent_mode;
    if (typeof mode === 'string' && mode.trim()) this.storeConsentedMode(mode);
    else this.storage.removeItem(STORAGE_KEYS.consentMode);
  }
}
