// A label above an input and an optional hint below; an input in error gets the error outline.
import type { JSX, Ref } from 'preact';
import { useId } from 'preact/hooks';

type Props = Omit<JSX.InputHTMLAttributes<HTMLInputElement>, 'label'> & {
  label: string;
  hint?: string;
  invalid?: boolean;
  inputRef?: Ref<HTMLInputElement>;
};

export function TextField({ label, hint, invalid = false, id, inputRef, ...input }: Props) {
  const generated = useId();
  const inputId = (id as string | undefined) ?? `field-${generated}`;
  const hintId = hint ? `${inputId}-hint` : undefined;
  return (
    <div class="text-field">
      <label class="field-label" for={inputId}>
        {label}
      </label>
      <input
        {...input}
        ref={inputRef}
        id={inputId}
        class={`input ${invalid ? 'input--invalid' : ''}`}
        aria-invalid={invalid ? 'true' : undefined}
        aria-describedby={hintId}
      />
      {hint && (
        <span class="field-hint" id={hintId}>
          {hint}
        </span>
      )}
    </div>
  );
}
