// Today's total and the status dots of connectivity, attendance, timer and sync.
// The total changes with a poll's answer while a timer runs: a new text node
// each time (see ReplacedText).
import { ReplacedText } from '../components/ReplacedText';
import { StatusDot } from '../components/StatusDot';
import { formatMinutes } from '../format';

interface Props {
  totalMinutes: number;
  online: boolean;
  punchedIn: boolean;
  timerRunning: boolean;
  pending: number;
}

export function StatusHeader({ totalMinutes, online, punchedIn, timerRunning, pending }: Props) {
  return (
    <header class="status-header">
      <div class="status-header__today">
        <span class="status-header__label">Today</span>
        <span class="status-header__total">
          <ReplacedText text={formatMinutes(totalMinutes)} />
        </span>
      </div>
      <div class="status-header__dots">
        <StatusDot tone={online ? 'ok' : 'warn'} label={online ? 'Online' : 'Offline'} />
        <StatusDot tone={punchedIn ? 'ok' : 'idle'} label={punchedIn ? 'Clocked in' : 'Clocked out'} />
        {timerRunning && <StatusDot tone="active" label="Timer" />}
        <StatusDot tone={pending > 0 ? 'warn' : 'idle'} label={pending > 0 ? `${pending} syncing` : 'All synced'} />
      </div>
    </header>
  );
}
