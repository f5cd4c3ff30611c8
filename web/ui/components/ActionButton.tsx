// Primary, secondary or ghost button; while busy it shows a spinner and cannot be pressed.
import type { ComponentChildren, JSX } from 'preact';
import { Spinner } from './Spinner';

type Props = Omit<JSX.ButtonHTMLAttributes<HTMLButtonElement>, 'class' | 'type' | 'disabled'> & {
  variant?: 'primary' | 'secondary' | 'ghost';
  busy?: boolean;
  disabled?: boolean;
  fullWidth?: boolean;
  type?: 'button' | 'submit';
  class?: string;
  children: ComponentChildren;
};

export function ActionButton({
  variant = 'primary',
  busy = false,
  disabled = false,
  fullWidth = false,
  type = 'button',
  class: extra,
  children,
  ...rest
}: Props) {
  const classes = ['action-button', `action-button--${variant}`, fullWidth ? 'action-button--full' : '', extra ?? ''];
  return (
    <button {...rest} type={type} class={classes.join(' ')} disabled={disabled || busy} aria-busy={busy ? 'true' : undefined}>
      {busy && <Spinner />}
      <span>{children}</span>
    </button>
  );
}
