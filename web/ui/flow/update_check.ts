// The self-update check: once per start of the main window's interface, in
// the background. Any failure is only written to the console.
import type { ServicesPick } from '../services';

type UpdateServices = ServicesPick<{ updater: 'check' | 'downloadAndInstall' | 'restart' }>;

export async function runUpdateCheck(services: UpdateServices): Promise<void> {
  try {
    const update = await services.updater.check();
    if (!update) return;
    await services.updater.downloadAndInstall(update.rid);
    await services.updater.restart();
  } catch (failure) {
    console.warn('[updater] check skipped:', failure);
  }
}

let started = false;

/** Starts the check unless this page has already started one; does not wait for it. */
export function startUpdateCheckOnce(services: UpdateServices): void {
  if (started) return;
  started = true;
  void runUpdateCheck(services);
}
