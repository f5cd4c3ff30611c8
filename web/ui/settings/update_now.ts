// "Check for updates" on the Settings screen: the same check and install as
// at start, but the new version waits for the next start instead of
// restarting under the person's hands. The outcome is said in our words; the
// updater's own message goes to the console only.
import type { ServicesPick } from '../services';

type UpdateServices = ServicesPick<{ updater: 'check' | 'downloadAndInstall' }>;

export type UpdateOutcome = { kind: 'current' } | { kind: 'ready'; version: string | null } | { kind: 'failed'; reason: string };

export const UP_TO_DATE = 'Kelvo Time is up to date.';
export const UPDATE_READY = 'An update is ready. It installs the next time Kelvo Time starts.';
export const updateReadyText = (version: string | null) =>
  version ? `Kelvo Time ${version} is ready. It installs the next time Kelvo Time starts.` : UPDATE_READY;
export const CANNOT_SELF_UPDATE = "This copy of Kelvo Time can't update itself. Update it through the package manager or reinstall it.";
export const NOT_VERIFIED = "The update couldn't be verified, so it wasn't installed.";
export const SERVER_UNREACHABLE = "Couldn't reach the update server. Check your connection and try again.";
export const CHECK_FAILED = "Couldn't check for updates. Try again later.";

const messageOf = (failure: unknown) =>
  typeof failure === 'string' ? failure : failure instanceof Error ? failure.message : String(failure);

/** Our text for an updater failure, by what its message says went wrong. */
export function failureReason(failure: unknown): string {
  const message = messageOf(failure);
  if (/cannot update the installation|is not an absolute path/.test(message)) return CANNOT_SELF_UPDATE;
  if (/signature|trusted comment|signed release|public key|key id/.test(message)) return NOT_VERIFIED;
  // An answer that is not the file is the server's trouble, not the connection's.
  if (/HTTP status/.test(message)) return CHECK_FAILED;
  if (/download of .* failed|redirect to/.test(message)) return SERVER_UNREACHABLE;
  return CHECK_FAILED;
}

export async function checkForUpdateNow(services: UpdateServices): Promise<UpdateOutcome> {
  try {
    const update = await services.updater.check();
    if (!update) return { kind: 'current' };
    await services.updater.downloadAndInstall(update.rid);
    return { kind: 'ready', version: typeof update.version === 'string' ? update.version : null };
  } catch (failure) {
    console.warn('[updater] check from Settings failed:', failure);
    return { kind: 'failed', reason: failureReason(failure) };
  }
}

export function outcomeText(outcome: UpdateOutcome): string {
  if (outcome.kind === 'current') return UP_TO_DATE;
  if (outcome.kind === 'ready') return updateReadyText(outcome.version);
  return outcome.reason;
}
