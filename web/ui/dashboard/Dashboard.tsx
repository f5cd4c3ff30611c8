// The signed-in screen: today's status, attendance, the timer, the timesheet
// link and the account. It hosts the status poll and the status surfaces,
// which live exactly as long as it does.
import { ActionButton } from '../components/ActionButton';
import { ErrorAlert } from '../components/ErrorAlert';
import { Spinner } from '../components/Spinner';
import { useServices } from '../services';
import { NoticeToast } from '../status/NoticeToast';
import { usePendingSync } from '../status/pending_sync';
import { useTrayText } from '../status/tray_push';
import { AccountSection } from './AccountSection';
import { AttendanceCard } from './AttendanceCard';
import { IdleUnavailableNote } from './IdleUnavailableNote';
import { StatusHeader } from './StatusHeader';
import { ActivitySampler } from '../tracking/ActivitySampler';
import { IdleAutoStop } from '../tracking/IdleAutoStop';
import { TimerPanel } from './TimerPanel';
import { useStatusPoller } from './status_poller';

interface Props {
  onSignedOut: () => void;
  onWorkspaceChanged: () => void;
}

function DashboardPlaceholder() {
  return (
    <div class="dashboard dashboard--placeholder" aria-busy="true">
      <div class="skeleton skeleton--header" />
      <div class="skeleton skeleton--line" />
      <div class="skeleton skeleton--line skeleton--short" />
      <div class="skeleton skeleton--card" />
      <div class="skeleton skeleton--card" />
      <p class="dashboard__syncing">
        <Spinner />
        Syncing your dashboard…
      </p>
    </div>
  );
}

export function Dashboard({ onSignedOut, onWorkspaceChanged }: Props) {
  const services = useServices();
  const status = useStatusPoller(services);
  const { online, pending } = usePendingSync(services);
  useTrayText(services, status, online, pending);

  const { me, timer, attendance, todaySummary } = status;
  if (!me && status.loading) return <DashboardPlaceholder />;
  if (!me) {
    return (
      <div class="dashboard dashboard--error">
        <ErrorAlert error={services.describeError(status.error ?? 'Could not load profile')} />
        <ActionButton variant="secondary" onClick={() => void status.poll()}>
          Try again
        </ActionButton>
      </div>
    );
  }

  const policy = me.desktop_agent;
  const consentPending = services.needsNewConsent(policy.activityTracking.mode, services.consentedMode());
  const punchedIn = attendance?.is_punched_in ?? false;

  return (
    <div class="dashboard">
      <StatusHeader
        totalMinutes={todaySummary?.total_minutes ?? 0}
        online={online}
        punchedIn={punchedIn}
        timerRunning={!!timer}
        pending={pending}
      />
      <NoticeToast />
      <IdleAutoStop policy={policy} timer={timer} afterStop={status.poll} />
      <ActivitySampler policy={policy} timer={timer} consentPending={consentPending} />
      <IdleUnavailableNote />
      <div class="dashboard__body">
        {consentPending && (
          <p class="consent-notice" role="note">
            Activity sampling is paused until you accept the updated privacy policy.
          </p>
        )}
        <AttendanceCard allowed={policy.attendanceFromDesktop} punchedIn={punchedIn} poll={status.poll} />
        <TimerPanel
          allowed={policy.timeTrackingFromDesktop}
          timer={timer}
          clientBilling={me.enabled_modules?.includes('client_billing') ?? false}
          poll={status.poll}
        />
      </div>
      <footer class="dashboard__footer">
        <ActionButton variant="secondary" fullWidth onClick={() => void services.openUrl(`${services.webBaseUrl}/time`).catch(() => {})}>
          Open timesheet
        </ActionButton>
      </footer>
      <AccountSection me={me} onSignedOut={onSignedOut} onWorkspaceChanged={onWorkspaceChanged} />
    </div>
  );
}
