// Receives the desktop's actions held by the native side. It holds every
// action until a page takes it, and says "app-actions://pending" when one
// arrives; so this page subscribes first and then takes what came before,
// and each action reaches it exactly once. The mini timer's "Resume timer"
// comes as a page event and is carried out here, where the timer panel is.
import { emit, listen } from '../../native/bridge';
import { appActions } from '../../native/framework';

export const MINI_RESUME_EVENT = 'kelvo://resume-timer';

/** From the mini timer: the main window's page resumes the idle-stopped timer. */
export const askMainToResume = () => emit(MINI_RESUME_EVENT);

export async function listenForAppActions(handler: (names: string[]) => void): Promise<() => void> {
  const take = () =>
    appActions
      .takePending()
      .then((names) => {
        const list = Array.isArray(names) ? names.filter((n): n is string => typeof n === 'string') : [];
        if (list.length > 0) handler(list);
      })
      .catch(() => undefined);
  const stop = await appActions.onPending(() => void take());
  const stopResume = await listen(MINI_RESUME_EVENT, () => handler(['resume-timer'])).catch(() => () => {});
  await take();
  return () => {
    stop();
    stopResume();
  };
}
