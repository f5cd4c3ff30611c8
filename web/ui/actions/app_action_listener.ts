// Receives the desktop's actions held by the native side. It holds every
// action until a page takes it, and says "app-actions://pending" when one
// arrives; so this page subscribes first and then takes what came before,
// and each action reaches it exactly once.
import { appActions } from '../../native/framework';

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
  await take();
  return stop;
}
