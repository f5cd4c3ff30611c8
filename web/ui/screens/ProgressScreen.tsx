// The waiting screen of the root flow: progress bar, spinner, wait time,
// checklist, a rotating tip and, after a while or on error, a way out.
import type { ComponentChildren } from 'preact';
import { useEffect, useState } from 'preact/hooks';
import { ActionButton } from '../components/ActionButton';
import { ScreenFrame } from '../components/ScreenFrame';
import { Spinner } from '../components/Spinner';
import { formatWaitTime, progressPercent, type BootStep } from '../format';

export const TIPS = [
  'Your session stays on this device until you sign out.',
  "Attendance and timers sync when you're back online.",
];
const TIP_PERIOD_MS = 3200;
const ACTION_AFTER_S = 8;

export interface SecondaryAction {
  label: string;
  run: () => void;
}

interface Props {
  title: string;
  subtitle?: string;
  error?: string;
  steps?: BootStep[];
  action?: SecondaryAction;
  /** Shown with the error: the main way on from it. */
  retry?: SecondaryAction;
  /** Shown under the error: more about it, on request. */
  details?: ComponentChildren;
}

function StepIcon({ status }: { status: BootStep['status'] }) {
  if (status === 'done')
    return (
      <svg class="step-icon step-icon--done" width="14" height="14" viewBox="0 0 14 14" aria-hidden="true">
        <path d="M3 7.5l2.5 2.5L11 4.5" fill="none" stroke="currentColor" stroke-width="1.8" stroke-linecap="round" />
      </svg>
    );
  if (status === 'error')
    return (
      <svg class="step-icon step-icon--error" width="14" height="14" viewBox="0 0 14 14" aria-hidden="true">
        <path d="M4 4l6 6M10 4l-6 6" stroke="currentColor" stroke-width="1.8" stroke-linecap="round" />
      </svg>
    );
  return <span class={`step-icon step-dot step-dot--${status}`} aria-hidden="true" />;
}

export function ProgressScreen({ title, subtitle, error, steps, action, retry, details }: Props) {
  const [elapsed, setElapsed] = useState(0);
  const [tip, setTip] = useState(0);

  useEffect(() => {
    const tick = setInterval(() => setElapsed((s) => s + 1), 1000);
    const tips = setInterval(() => setTip((t) => (t + 1) % TIPS.length), TIP_PERIOD_MS);
    return () => {
      clearInterval(tick);
      clearInterval(tips);
    };
  }, []);

  const hasSteps = !!steps && steps.length > 0;
  const sweeping = !hasSteps || steps.some((s) => s.status === 'loading');
  const percent = progressPercent(steps, elapsed);
  const showAction = !!action && (!!error || elapsed >= ACTION_AFTER_S);

  return (
    <ScreenFrame brand="small" class="progress-screen">
      <div
        class={`progress-bar ${sweeping ? 'progress-bar--sweep' : ''}`}
        role="progressbar"
        aria-label={title}
        aria-valuemin={0}
        aria-valuemax={100}
        aria-valuenow={percent}
      >
        <div class="progress-bar__fill" style={{ width: `${percent}%` }} />
      </div>
      <div class="progress-spinner">
        <span class="progress-ring" aria-hidden="true" />
        <Spinner label={title} size={28} />
      </div>
      <h1 class="progress-title">{title}</h1>
      {subtitle && <p class="progress-subtitle">{subtitle}</p>}
      {error && (
        <div class="progress-error" role="alert">
          {error}
        </div>
      )}
      {error && details}
      <p class="progress-wait">{formatWaitTime(elapsed)}</p>
      {hasSteps ? (
        <ol class="checklist">
          {steps.map((step) => (
            <li key={step.label} class={`checklist-step checklist-step--${step.status}`}>
              <StepIcon status={step.status} />
              <span>{step.label}</span>
            </li>
          ))}
        </ol>
      ) : (
        <div class="shimmer-bar" aria-hidden="true" />
      )}
      <p class="progress-tip">Tip · {TIPS[tip]}</p>
      {error && retry && (
        <ActionButton variant="secondary" onClick={retry.run}>
          {retry.label}
        </ActionButton>
      )}
      {showAction && (
        <button type="button" class="link-button" onClick={action.run}>
          {action.label}
        </button>
      )}
    </ScreenFrame>
  );
}
