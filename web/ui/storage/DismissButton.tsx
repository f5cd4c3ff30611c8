// The small cross that closes a note.
export function DismissButton({ label, onClick }: { label: string; onClick: () => void }) {
  return (
    <button type="button" class="icon-button clock-note__dismiss" aria-label={label} title="Dismiss" onClick={onClick}>
      <svg width="12" height="12" viewBox="0 0 12 12" aria-hidden="true">
        <path d="M2 2l8 8M10 2l-8 8" stroke="currentColor" stroke-width="1.6" stroke-linecap="round" />
      </svg>
    </button>
  );
}
