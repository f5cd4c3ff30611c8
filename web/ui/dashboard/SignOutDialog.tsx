// Modal confirmation before signing out. Escape and "Cancel" close it, except
// while the sign-out runs.
import { useEffect, useRef } from 'preact/hooks';
import { ActionButton } from '../components/ActionButton';

interface Props {
  busy?: boolean;
  onCancel: () => void;
  onConfirm: () => void;
}

export function SignOutDialog({ busy = false, onCancel, onConfirm }: Props) {
  const cancel = useRef<HTMLButtonElement>(null);
  const box = useRef<HTMLDivElement>(null);

  useEffect(() => {
    const previous = document.activeElement as HTMLElement | null;
    cancel.current?.focus();
    return () => previous?.focus?.();
  }, []);

  const onKeyDown = (e: KeyboardEvent) => {
    if (e.key === 'Escape') {
      e.preventDefault();
      if (!busy) onCancel();
    } else if (e.key === 'Tab' && box.current) {
      // Keep the focus inside the dialog while it is open.
      const buttons = Array.from(box.current.querySelectorAll('button'));
      const first = buttons[0];
      const last = buttons[buttons.length - 1];
      if (e.shiftKey && document.activeElement === first) {
        e.preventDefault();
        last.focus();
      } else if (!e.shiftKey && document.activeElement === last) {
        e.preventDefault();
        first.focus();
      }
    }
  };

  return (
    <div class="dialog-backdrop" onMouseDown={(e) => e.target === e.currentTarget && !busy && onCancel()}>
      <div
        class="dialog card"
        role="dialog"
        aria-modal="true"
        aria-busy={busy ? 'true' : undefined}
        aria-labelledby="sign-out-title"
        aria-describedby="sign-out-text"
        ref={box}
        onKeyDown={onKeyDown}
      >
        <h2 id="sign-out-title" class="dialog__title">
          Sign out?
        </h2>
        <p id="sign-out-text" class="dialog__text">
          You will need to sign in again to use Kelvo Time on this device.
        </p>
        <div class="dialog__actions">
          <button type="button" ref={cancel} class="action-button action-button--secondary" disabled={busy} onClick={onCancel}>
            <span>Cancel</span>
          </button>
          <ActionButton busy={busy} onClick={onConfirm}>
            Sign out
          </ActionButton>
        </div>
      </div>
    </div>
  );
}
