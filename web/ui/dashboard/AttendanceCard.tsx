// Punch in at the office or from home, and punch out. A punch queued offline
// counts on the card until the queue has delivered it: the server's record
// still shows the state before it, and the user must be able to punch the
// other way meanwhile (out for lunch, in again) without waiting for a sync.
import { useEffect, useRef, useState } from 'preact/hooks';
import { ActionButton } from '../components/ActionButton';
import { ErrorAlert } from '../components/ErrorAlert';
import { failureText, useServices } from '../services';

interface Props {
  allowed: boolean;
  punchedIn: boolean;
  poll: () => Promise<void>;
  /** Actions waiting in the outbox; a queued punch counts until it is 0. */
  pending?: number;
}

type Mode = 'office' | 'wfh';
const NOTICES = { office: 'Punched in · Office', wfh: 'Punched in · WFH' } as const;

export function AttendanceCard({ allowed, punchedIn: reported, poll, pending = 0 }: Props) {
  const services = useServices();
  const [running, setRunning] = useState<'in' | 'out' | null>(null);
  const [error, setError] = useState<string | null>(null);
  // The state after the last punch that was queued rather than sent.
  const [queued, setQueued] = useState<boolean | null>(null);
  // The count lags the enqueue by up to a turn: only a 0 read after a
  // count that held the punch means it left the outbox.
  const seenWaiting = useRef(false);
  const punchedIn = queued ?? reported;

  useEffect(() => {
    if (queued === null) return;
    if (pending > 0) seenWaiting.current = true;
    if (queued === reported) setQueued(null);
    else if (seenWaiting.current && pending === 0) {
      // Delivered (or dropped with a notice): the server's record is the truth again.
      setQueued(null);
      void poll();
    }
  }, [queued, reported, pending]);

  const punch = async (type: 'in' | 'out', mode: Mode) => {
    setRunning(type);
    setError(null);
    try {
      const outcome = await services.punchAttendance(type, mode);
      if (outcome === 'queued') {
        seenWaiting.current = false;
        setQueued(type === 'in');
      }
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
          {queued !== null && (
            <p class="dash-card__muted" role="status">
              {queued ? 'Punch in queued' : 'Punch out queued'} — it syncs when Norrel is reachable again.
            </p>
          )}
          {error !== null && <ErrorAlert compact error={services.describeError(error)} onDismiss={() => setError(null)} />}
        </>
      )}
    </section>
  );
}
