// Punch in at the office or from home, and punch out.
import { useState } from 'preact/hooks';
import { ActionButton } from '../components/ActionButton';
import { ErrorAlert } from '../components/ErrorAlert';
import { failureText, useServices } from '../services';

interface Props {
  allowed: boolean;
  punchedIn: boolean;
  poll: () => Promise<void>;
}

type Mode = 'office' | 'wfh';
const NOTICES = { office: 'Punched in · Office', wfh: 'Punched in · WFH' } as const;

export function AttendanceCard({ allowed, punchedIn, poll }: Props) {
  const services = useServices();
  const [running, setRunning] = useState<'in' | 'out' | null>(null);
  const [error, setError] = useState<string | null>(null);

  const punch = async (type: 'in' | 'out', mode: Mode) => {
    setRunning(type);
    setError(null);
    try {
      const outcome = await services.punchAttendance(type, mode);
      void poll();
      if (outcome === 'online') services.publishNotice(type === 'in' ? NOTICES[mode] : 'Punched out');
    } catch (failure) {
      setError(failureText(failure, 'Punch failed'));
    } finally {
      setRunning(null);
    }
  };

  return (
    <section class={`card dash-card ${punchedIn ? 'dash-card--active' : ''}`} aria-labelledby="attendance-title">
      <div class="dash-card__head">
        <h2 class="dash-card__title" id="attendance-title">
          Attendance
        </h2>
        <span class={`badge ${punchedIn ? 'badge--on' : ''}`}>{punchedIn ? 'On clock' : 'Off clock'}</span>
      </div>
      {!allowed ? (
        <p class="dash-card__muted">Desktop attendance is disabled for your workspace.</p>
      ) : (
        <>
          <div class="button-row">
            <ActionButton disabled={punchedIn || running !== null} busy={running === 'in'} onClick={() => punch('in', 'office')}>
              Office
            </ActionButton>
            <ActionButton variant="secondary" disabled={punchedIn || running !== null} busy={running === 'in'} onClick={() => punch('in', 'wfh')}>
              WFH
            </ActionButton>
            <ActionButton variant="secondary" disabled={!punchedIn || running !== null} busy={running === 'out'} onClick={() => punch('out', 'office')}>
              Punch out
            </ActionButton>
          </div>
          {error !== null && <ErrorAlert compact error={services.describeError(error)} onDismiss={() => setError(null)} />}
        </>
      )}
    </section>
  );
}
