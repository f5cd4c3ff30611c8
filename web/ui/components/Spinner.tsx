// A small rotating ring; decorative unless given a label.
export function Spinner({ label, size = 14 }: { label?: string; size?: number }) {
  return (
    <span
      class="spinner"
      style={{ width: `${size}px`, height: `${size}px` }}
      role={label ? 'status' : undefined}
      aria-label={label}
      aria-hidden={label ? undefined : 'true'}
    />
  );
}
