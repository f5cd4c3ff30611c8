// A screen shown in the dashboard's place (Settings, what is shared) has none
// of the dashboard's buttons. A desktop action that arrives meanwhile brings
// the dashboard back, whose own handler then carries it out: without this the
// action would wait until the person pressed "‹ Back", perhaps hours later
// with the window hidden.
import { useContext, useEffect, useRef } from 'preact/hooks';
import { APP_ACTIONS } from './action_desk';
import { ActionDeskContext } from './use_app_action';

export function useLeaveOnAction(active: boolean, leave: () => void): void {
  const desk = useContext(ActionDeskContext);
  const latest = useRef(leave);
  latest.current = leave;
  useEffect(() => {
    if (!desk || !active) return;
    // null: the action waits for the dashboard's handler, registered once it is back.
    const offs = APP_ACTIONS.map((action) =>
      desk.handle(action, () => {
        latest.current();
        return null;
      }),
    );
    return () => offs.forEach((off) => off());
  }, [desk, active]);
}
