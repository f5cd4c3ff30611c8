// The dashboard's line while Norrel can't be reached: what is kept, or the
// certificate problem when the connection check found one, and the "Details"
// disclosure that names the cause.
import { ConnectionDetails } from '../connection/ConnectionDetails';
import { CERTIFICATE_UNTRUSTED } from '../connection/connection_words';
import { useOfflineCause } from '../connection/use_offline_cause';
import { useServices } from '../services';

export const OFFLINE_NOTE = "Can't reach Norrel. What you do here is kept and syncs when it's back.";

export function OfflineNote({ online }: { online: boolean }) {
  const services = useServices();
  const { cause, seen } = useOfflineCause(!online, services);
  if (online) return null;
  return (
    <div class="offline-note" role="note">
      <span>{cause?.step === 'certificate' ? CERTIFICATE_UNTRUSTED : OFFLINE_NOTE}</span>
      <ConnectionDetails onOutcome={seen} />
    </div>
  );
}
