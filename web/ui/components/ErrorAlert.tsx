// Shows a described failure: title, then message.
import type { FriendlyError } from '../../core/errors';

interface Props {
  error: FriendlyError;
  compact?: boolean;
  onDismiss?: () => void;
}

export function ErrorAlert({ error, compact = false, onDismiss }: Props) {
  return (
    <div class={`error-alert ${compact ? 'error-alert--compact' : ''}`} role="alert">
      <svg class="error-alert__icon" width="16" height="16" viewBox="0 0 16 16" aria-hidden="true">
        <circle cx="8" cy="8" r="7" fill="none" stroke="currentColor" stroke-width="1.5" />
        <path d="M8 4.5v4.2M8 11v.5" stroke="currentColor" stroke-width="1.6" stroke-linecap="round" />
      </svg>
      <div class="error-alert__text">
        <strong class="error-alert__title">{error.title}</strong>
        <span class="error-alert__message">{error.message}</span>
      </div>
      {onDismiss && (
        <button type="button" class="icon-button error-alert__dismiss" aria-label="Dismiss error" title="Dismiss error" onClick={onDismiss}>
          <svg width="12" height="12" viewBox="0 0 12 12" aria-hidden="true">
            <path d="M2 2l8 8M10 2l-8 8" stroke="currentColor" stroke-width="1.6" stroke-linecap="round" />
          </svg>
        </button>
      )}
    </div>
  );
}
