// A small dot before a short label; "active" pulses slowly in the accent colour.
export type DotTone = 'ok' | 'warn' | 'active' | 'idle';

export function StatusDot({ tone, label }: { tone: DotTone; label: string }) {
  return (
    <span class={`status-dot status-dot--${tone}`}>
      <span class="status-dot__dot" aria-hidden="true" />
      {label}
    </span>
  );
}
