// What the person hears about the keyring: a locked one (its unlock prompt
// dismissed, or no prompt could be shown) means Kelvo Time cannot remember
// the sign-in, which is not the same as being signed out. The note stays
// until a keychain call goes through again.
import { thrownMessage } from './error_message';
import type { KeychainPort } from './auth_client';

export const KEYRING_LOCKED = "Your keyring is locked, so Kelvo Time can't remember your sign-in.";

/** The native side's one text for a keyring left locked. */
export function isKeyringLocked(failure: unknown): boolean {
  return /\bthe keyring is locked\b/i.test(thrownMessage(failure));
}

export type KeyringNoticeListener = (text: string | null) => void;

export class KeyringNotice {
  private text: string | null = null;
  private listeners: KeyringNoticeListener[] = [];

  current(): string | null {
    return this.text;
  }

  subscribe(listener: KeyringNoticeListener): () => void {
    this.listeners.push(listener);
    return () => {
      this.listeners = this.listeners.filter((l) => l !== listener);
    };
  }

  /** The keychain as the session uses it, with every outcome noted here. */
  watch(keychain: KeychainPort): KeychainPort {
    const noted =
      <A extends unknown[], R>(call: (...args: A) => Promise<R>) =>
      async (...args: A): Promise<R> => {
        try {
          const result = await call(...args);
          this.show(null);
          return result;
        } catch (failure) {
          if (isKeyringLocked(failure)) this.show(KEYRING_LOCKED);
          throw failure;
        }
      };
    return { get: noted(keychain.get), set: noted(keychain.set), delete: noted(keychain.delete) };
  }

  private show(text: string | null): void {
    if (text === this.text) return;
    this.text = text;
    for (const listener of [...this.listeners]) listener(text);
  }
}
