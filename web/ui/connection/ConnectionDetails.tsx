// The "Details" disclosure under "Can't reach Norrel": each opening (and each
// "Check again") runs the native connection check once and names the first
// step that failed; "Copy details" hands IT the full text.
import { useEffect, useRef, useState } from 'preact/hooks';
import { useServices } from '../services';
import { CHECK_FAILED, checkWords, detailsText, type CheckOutcome } from './connection_words';

interface Props {
  /** Told of each finished run, so the screen's own text can follow it. */
  onOutcome?: (outcome: CheckOutcome) => void;
  /** The disclosure's name; Settings calls it "Check connection". */
  label?: string;
}

function failureOf(error: unknown): string {
  if (typeof error === 'string') return error;
  if (error instanceof Error) return error.message;
  return 'unknown error';
}

export function ConnectionDetails({ onOutcome, label = 'Details' }: Props) {
  const services = useServices();
  const [open, setOpen] = useState(false);
  const [run, setRun] = useState(0);
  const [outcome, setOutcome] = useState<CheckOutcome | null>(null);
  const [copy, setCopy] = useState<'copied' | 'failed' | null>(null);
  const told = useRef(onOutcome);
  told.current = onOutcome;

  useEffect(() => {
    if (!open) return;
    let live = true;
    setOutcome(null);
    setCopy(null);
    services.desktop.checkConnection().then(
      (check) => ({ at: new Date(), check }),
      (error: unknown) => ({ at: new Date(), failure: failureOf(error) }),
    ).then((finished: CheckOutcome) => {
      if (!live) return;
      setOutcome(finished);
      told.current?.(finished);
    });
    return () => {
      live = false;
    };
  }, [open, run, services]);

  const copyDetails = (finished: CheckOutcome) => {
    const text = detailsText(finished, { appVersion: services.build.appVersion, apiBaseUrl: services.build.apiBaseUrl });
    services.desktop.copyText(text).then(
      () => setCopy('copied'),
      () => setCopy('failed'),
    );
  };

  return (
    <div class="connection-details">
      <button type="button" class="link-button connection-details__toggle" aria-expanded={open} onClick={() => setOpen(!open)}>
        {label}
      </button>
      {open && (
        <div class="connection-details__body" role="status">
          {outcome ? <Outcome outcome={outcome} /> : <p class="connection-details__line">Checking…</p>}
          {outcome && (
            <div class="connection-details__actions">
              <button type="button" class="link-button" onClick={() => setRun(run + 1)}>
                Check again
              </button>
              <button type="button" class="link-button" onClick={() => copyDetails(outcome)}>
                {copy === 'copied' ? 'Copied' : 'Copy details'}
              </button>
            </div>
          )}
          {copy === 'failed' && <p class="connection-details__where">Couldn't copy. Try again.</p>}
        </div>
      )}
    </div>
  );
}

function Outcome({ outcome }: { outcome: CheckOutcome }) {
  if ('failure' in outcome) return <p class="connection-details__line">{CHECK_FAILED}</p>;
  const words = checkWords(outcome.check);
  const { host, proxy } = outcome.check;
  return (
    <>
      <p class={`connection-details__line ${words.reachable ? 'connection-details__line--ok' : ''}`}>{words.line}</p>
      {words.extra && <p class="connection-details__line">{words.extra}</p>}
      {host && <p class="connection-details__where">{proxy ? `Checked ${host} through ${proxy}` : `Checked ${host}`}</p>}
    </>
  );
}
