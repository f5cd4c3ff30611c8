// A small dot before a short label; "active" pulses slowly in the accent colour.
import { useBeat } from '../second_ticker';

export type DotTone = 'ok' | 'warn' | 'active' | 'idle';

// One step a second on the shared beat (a six-second pulse), so the dot
// repaints together with the running timer's count and never on its own.
const PULSE = [1, 0.85, 0.65, 0.45, 0.65, 0.85];

const reducedMotion = () =>
  typeof matchMedia === 'function' && matchMedia('(prefers-reduced-motion: reduce)').matches;

export function StatusDot({ tone, label }: { tone: DotTone; label: string }) {
  const beat = useBeat(tone === 'active' && !reducedMotion());
  const style = beat === null ? undefined : { opacity: PULSE[beat % PULSE.length] };
  return (
    <span class={`status-dot status-dot--${tone}`}>
      <span class="status-dot__dot" aria-hidden="true" style={style} />
      {label}
    </span>
  );
}
