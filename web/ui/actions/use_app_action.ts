// How screens take part in the desktop's actions. Outside the main window's
// flow (the mini timer, a screen under test) there is no desk and both hooks
// do nothing.
import { createContext } from 'preact';
import { useContext, useEffect, useRef } from 'preact/hooks';
import type { FriendlyError } from '../services';
import type { ActionDesk, ActionOutcome, AppAction } from './action_desk';

export const ActionDeskContext = createContext<ActionDesk | null>(null);

/**
 * Carries out `action` with `handler` while it is not null; null while the
 * screen cannot decide yet (the action then waits). The latest handler runs.
 */
export function useAppAction(action: AppAction, handler: (() => Promise<ActionOutcome>) | null): void {
  const desk = useContext(ActionDeskContext);
  const latest = useRef(handler);
  latest.current = handler;
  const ready = handler !== null;
  useEffect(() => {
    if (!desk || !ready) return;
    return desk.handle(action, () => latest.current?.() ?? null);
  }, [desk, action, ready]);
}

/** Refuses every action with `reason` while it is not null; `own` is the desk of the screen that provides it. */
export function useActionRefusal(reason: FriendlyError | null, own?: ActionDesk): void {
  const provided = useContext(ActionDeskContext);
  const desk = own ?? provided;
  const latest = useRef(reason);
  latest.current = reason;
  const key = reason ? `${reason.title}\n${reason.message}` : null;
  useEffect(() => {
    if (!desk || !latest.current) return;
    return desk.refuse(latest.current);
  }, [desk, key]);
}
