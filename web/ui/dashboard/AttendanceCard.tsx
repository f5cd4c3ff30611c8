// Punch in at the office or from home, and punch out. A punch queued offline
// counts on the card until the queue has delivered it: the server's record
// still shows the state before it, and the user must be able to punch the
// other way meanwhile (out for lunch, in again) without waiting for a sync.
// The desktop's punch actions press these buttons: same punch, same checks.
import { useEffect, useRef, useState } from 'preact/hooks';
import type { ActionOutcome } from '../actions/action_desk';
import { useAppAction } from '../actions/use_app_action';
import { ActionButton } from '../components/ActionButton';
import { ErrorAlert } from '../components/ErrorAlert';
import { failureText } from '../../core/error_message';
import { useServices } from '../services';

interface Props {
  allowed: boolean;
  punchedIn: boolean;
  poll: () => Promise<void>;
  /** Actions waiting in the outbox; a queued punch counts until it is 0. */
  pending?: number;
}

type Mode = 'office' | 'wfh';
type Punch = 'in' | 'out';
const NOTICES = { office: 'Punched in · Office', wfh: 'Punched in · WFH' } as const;
/** What a desktop action's notification says after a punch went out. */
export const PUNCHED = { office: 'Punched in (office)', wfh: 'Punched in (WFH)', out: 'Punched out' } as const;

export const queuedLine = (type: Punch) =>
  `${type === 'in' ? 'Punch in queued' : 'Punch out queued'} — it syncs when Norrel is reachable again.`;

/** Why a punch cannot be made now, as the error catalogue knows it; null when it can. */
export function punchRefusal(type: Punch, allowed: boolean, punchedIn: boolean): string | null {
  if (!allowed) return 'Desktop attendance is disabled for your workspace.';
  if (type === 'in' && punchedIn) return 'Already punched in';
  if (type === 'out' && !punchedIn) return 'Not punched in';
  return null;
}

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

  const punch = async (type: Punch, mode: Mode): Promise<ActionOutcome> => {
    setRunning(type);
    setError(null);
    try {
      const outcome = await services.queue.punchAttendance(type, mode);
      if (outcome === 'queued') {
        seenWaiting.current = false;
        setQueued(type === 'in');
      }
      void poll();
      if (outcome === 'queued') return { done: queuedLine(type) };
      services.notices.publish(type === 'in' ? NOTICES[mode] : 'Punched out');
      return { done: PUNCHED[type === 'in' ? mode : 'out'] };
    } catch (failure) {
      const text = failureText(failure, 'Punch failed');
      setError(text);
      return { failed: services.errors.describeError(text) };
    } finally {
      setRunning(null);
    }
  };
  const blocked = (type: Punch) => punchRefusal(type, allowed, punchedIn) !== null || running !== null;
  // An action that comes while a punch is on its way waits for it, then meets the new state.
  const pressFor = (type: Punch, mode: Mode) =>
    running !== null
      ? null
      : async (): Promise<ActionOutcome> => {
          const refusal = punchRefusal(type, allowed, punchedIn);
          return refusal === null ? punch(type, mode) : { refused: services.errors.describeError(refusal) };
        };
  useAppAction('punch-in-office', pressFor('in', 'office'));
  useAppAction('punch-in-wfh', pressFor('in', 'wfh'));
  useAppAction('punch-out', pressFor('out', 'office'));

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
            <ActionButton disabled={blocked('in')} busy={running === 'in'} onClick={() => void punch('in', 'office')}>
              Office
            </ActionButton>
            <ActionButton variant="secondary" disabled={blocked('in')} busy={running === 'in'} onClick={() => void punch('in', 'wfh')}>
              WFH
            </ActionButton>
            <ActionButton variant="secondary" disabled={blocked('out')} busy={running === 'out'} onClick={() => void punch('out', 'office')}>
              Punch out
            </ActionButton>
          </div>
          {queued !== null && (
            <p class="dash-card__muted" role="status">
              {queuedLine(queued ? 'in' : 'out')}
            </p>
          )}
          {error !== null && <ErrorAlert compact error={services.errors.describeError(error)} onDismiss={() => setError(null)} />}
        </>
      )}
    </section>
  );
}
