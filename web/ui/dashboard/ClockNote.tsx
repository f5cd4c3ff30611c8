// The note that this computer's clock is far from the service's, on the
// dashboard until the user dismisses it. The note itself lives in the core,
// so it is said once per launch whichever screens come and go.
import { useEffect, useState } from 'preact/hooks';
import { useServices } from '../services';

export function ClockNote() {
  const services = useServices();
  const [text, setText] = useState(() => services.clockNotice.current());

  useEffect(() => {
    setText(services.clockNotice.current());
    return services.clockNotice.subscribe(setText);
  }, [services]);

  if (!text) return null;
  return (
    <div class="clock-note" role="note">
      <span>{text}</span>
      <button
        type="button"
        class="icon-button clock-note__dismiss"
        aria-label="Dismiss the clock notice"
        title="Dismiss"
        onClick={() => services.clockNotice.dismiss()}
      >
        <svg width="12" height="12" viewBox="0 0 12 12" aria-hidden="true">
          <path d="M2 2l8 8M10 2l-8 8" stroke="currentColor" stroke-width="1.6" stroke-linecap="round" />
        </svg>
      </button>
    </div>
  );
}
