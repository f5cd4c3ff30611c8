// Sends the tray text while the dashboard holds a profile: when it first
// arrives, after each poll that brought a new record, and whenever the online
// flag or the pending count changes. The tray keeps the last text sent, so a
// text equal to it is not sent again (most polls of the day change nothing).
import { useEffect, useRef } from 'preact/hooks';
import type { ServicesPick } from '../services';
import type { PollState } from '../../core/sync/poll_state';
import { firstName, trayStatusText } from './tray_text';

export function useTrayText(
  services: ServicesPick<{ desktop: 'setTrayTooltip' }>,
  status: PollState,
  online: boolean,
  pending: number,
): void {
  const hasProfile = status.me !== null;
  const sent = useRef<string | null>(null);
  useEffect(() => {
    if (!status.me) return;
    const text = trayStatusText(
      firstName(status.me.employee.full_name),
      status.attendance,
      status.timer,
      status.todaySummary,
      online,
      pending,
    );
    if (text === sent.current) return;
    sent.current = text;
    services.desktop.setTrayTooltip(text).catch(() => {
      // The tray text is a convenience; a failure here is not shown, and the
      // next moment to send tries again.
      if (sent.current === text) sent.current = null;
    });
    // Only these moments send; the record values are read as they are then.
  }, [hasProfile, status.updates, online, pending, services]);
}
