// The note after an idle stop: when the timer stopped, how long the person was
// away, on which task, and one button that resumes it.
import { ActionButton } from '../components/ActionButton';
import { DismissibleNote } from '../components/DismissibleNote';
import { RESUME_TIMER } from '../tracking/idle_notification';
import { idleStopText, type IdleStop } from '../tracking/idle_stop';

interface Props {
  stop: IdleStop;
  busy: boolean;
  onResume: () => void;
  onDismiss: () => void;
}

export function IdleStopNote({ stop, busy, onResume, onDismiss }: Props) {
  return (
    <DismissibleNote name="Timer stopped while you were away" kind="warning" onDismiss={onDismiss}>
      <p class="idle-stop-note__line">{idleStopText(stop)}</p>
      <p class="idle-stop-note__task">
        {stop.taskTitle}
        {stop.projectName && <span class="idle-stop-note__project"> · {stop.projectName}</span>}
      </p>
      <ActionButton variant="secondary" busy={busy} onClick={onResume}>
        {RESUME_TIMER}
      </ActionButton>
    </DismissibleNote>
  );
}
