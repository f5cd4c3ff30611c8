// A labelled on/off switch: a check box in the role of a switch, with a description.
import { useId } from 'preact/hooks';

interface Props {
  label: string;
  description?: string;
  checked: boolean;
  disabled?: boolean;
  onChange: (checked: boolean) => void;
}

export function ToggleSwitch({ label, description, checked, disabled, onChange }: Props) {
  const id = `switch-${useId()}`;
  return (
    <div class="toggle-switch">
      <div class="toggle-switch__text">
        <label for={id} class="toggle-switch__label">
          {label}
        </label>
        {description && (
          <span class="toggle-switch__description" id={`${id}-desc`}>
            {description}
          </span>
        )}
      </div>
      <input
        id={id}
        type="checkbox"
        role="switch"
        class="toggle-switch__input"
        checked={checked}
        disabled={disabled}
        aria-checked={checked ? 'true' : 'false'}
        aria-describedby={description ? `${id}-desc` : undefined}
        onChange={(e) => onChange((e.currentTarget as HTMLInputElement).checked)}
      />
    </div>
  );
}
