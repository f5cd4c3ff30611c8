// A note on the dashboard that stays until the person closes it.
import type { ComponentChildren } from 'preact';

interface Props {
  /** The note's accessible name, and its close button's ("Dismiss …"). */
  name: string;
  kind?: 'info' | 'warning';
  onDismiss: () => void;
  children: ComponentChildren;
}

export function DismissibleNote({ name, kind = 'info', onDismiss, children }: Props) {
  return (
    <div class={`dismissible-note dismissible-note--${kind}`} role="note" aria-label={name}>
      <div class="dismissible-note__content">{children}</div>
      <button type="button" class="icon-button dismissible-note__dismiss" aria-label={`Dismiss: ${name}`} title="Dismiss" onClick={onDismiss}>
        <svg width="12" height="12" viewBox="0 0 12 12" aria-hidden="true">
          <path d="M2 2l8 8M10 2l-8 8" stroke="currentColor" stroke-width="1.6" stroke-linecap="round" />
        </svg>
      </button>
    </div>
  );
}
