// The signed-in screen: today's status, attendance, the timer, the timesheet
// link and the account. It runs the sync loops (status poll, online flag,
// outbox replay), hosts the status surfaces and the tracking loops, which all
// live exactly as long as it does: Settings and "What Kelvo Time shares" open
// in its place without stopping them.
import { useEffect, useState } from 'preact/hooks';
import { ActionButton } from '../components/ActionButton';
import { ErrorAlert } from '../components/ErrorAlert';
import { ConnectionDetails } from '../connection/ConnectionDetails';
import { CERTIFICATE_UNTRUSTED } from '../connection/connection_words';
import { useOfflineCause } from '../connection/use_offline_cause';
import { UNREACHABLE_TITLE } from '../../core/errors';
import { Spinner } from '../components/Spinner';
import { useServices, type DesktopAgentPolicy } from '../services';
import { NoticeToast } from '../status/NoticeToast';
import { useSyncLoops } from '../status/use_sync';
import { useTrayText } from '../status/tray_push';
import { AccountSection } from './AccountSection';
import { AttendanceCard } from './AttendanceCard';
import { ClockNote } from './ClockNote';
import { KeyringNote } from '../storage/KeyringNote';
import { StorageNote } from '../storage/StorageNote';
import { IdleUnavailableNote } from './IdleUnavailableNote';
import { OfflineNote } from './OfflineNote';
import { StatusHeader } from './StatusHeader';
import { SentScreen } from '../sent/SentScreen';
import { SettingsScreen } from '../settings/SettingsScreen';
import { useLeaveOnAction } from '../actions/use_leave_on_action';
import { DismissibleNote } from '../components/DismissibleNote';
import { clearIdleStop } from '../tracking/idle_stop';
import { ActivitySampler } from '../tracking/ActivitySampler';
import { IdleAutoStop } from '../tracking/IdleAutoStop';
import { NoTimerReminder } from '../reminder/NoTimerReminder';
import { TimerPanel } from './TimerPanel';
import { START_AT_LOGIN_NOTICE, useStartAtLoginDefault } from './start_at_login_default';
import { useActionRefusal } from '../actions/use_app_action';

const PROFILE_FAILED = 'Could not load profile';

interface Props {
  /** Shown right after this computer's registration: start at login goes on by default. */
  firstRegistration?: boolean;
  onSignedOut: () => void;
  onWorkspaceChanged: () => void;
  /** A poll brought a policy that needs a new consent. */
  onPolicyTightened?: (policy: DesktopAgentPolicy) => void;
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

export function Dashboard({ firstRegistration = false, onSignedOut, onWorkspaceChanged, onPolicyTightened }: Props) {
  const services = useServices();
  const { online, pending, status: polled } = useSyncLoops(services.sync);
  const status = { ...polled, poll: services.sync.poll };
  const [startNoteShown, dismissStartNote] = useStartAtLoginDefault(services, firstRegistration);
  const [retrying, setRetrying] = useState(false);
  // What shows in the dashboard's place; "shares" is reached from Settings and goes back there.
  const [inPlace, setInPlace] = useState<'settings' | 'shares' | null>(null);
  const [backFromSettings, setBackFromSettings] = useState(false);
  useLeaveOnAction(inPlace !== null, () => setInPlace(null));
  useTrayText(services, status, online, pending);
  // Without a profile there are no cards: the desktop's actions meet the failure on show.
  const profileProblem = !status.me && !status.loading ? services.errors.describeError(status.error ?? PROFILE_FAILED) : null;
  useActionRefusal(profileProblem);
  const profileUnreachable = profileProblem?.title === UNREACHABLE_TITLE;
  const profileOffline = useOfflineCause(profileUnreachable, services);

  const { me, timer, attendance, todaySummary } = status;
  const consentPending =
    !!me && services.workspace.needsNewConsent(me.desktop_agent.activityTracking.mode, services.identity.consentedMode());
  // Accepting the new policy should not wait for the next sign-in or refresh.
  useEffect(() => {
    if (consentPending && me) onPolicyTightened?.(me.desktop_agent);
  }, [consentPending]);

  if (!me && status.loading) return <DashboardPlaceholder />;
  if (!me) {
    const retry = () => {
      setRetrying(true);
      void status.poll().finally(() => setRetrying(false));
    };
    return (
      <div class="dashboard dashboard--error">
        <ErrorAlert
          error={
            profileUnreachable && profileOffline.cause?.step === 'certificate'
              ? { title: UNREACHABLE_TITLE, message: CERTIFICATE_UNTRUSTED }
              : services.errors.describeError(status.error ?? PROFILE_FAILED)
          }
        />
        {profileUnreachable && <ConnectionDetails onOutcome={profileOffline.seen} />}
        <ActionButton variant="secondary" busy={retrying} onClick={retry}>
          Try again
        </ActionButton>
      </div>
    );
  }

  const policy = me.desktop_agent;
  const punchedIn = attendance?.is_punched_in ?? false;

  // The loops stay mounted while the screen is open, so they keep their
  // state (a sample's start, a handled idle stop).
  const loops = [
    <IdleAutoStop key="idle" policy={policy} timer={timer} afterStop={status.poll} />,
    <ActivitySampler key="sampler" policy={policy} timer={timer} consentPending={consentPending} />,
    <NoTimerReminder key="reminder" policy={policy} timer={timer} punchedIn={punchedIn} />,
  ];
  if (inPlace === 'shares') {
    return (
      <div class="dashboard">
        {loops}
        <SentScreen policy={policy} onBack={() => setInPlace('settings')} />
      </div>
    );
  }
  if (inPlace === 'settings') {
    return (
      <div class="dashboard">
        {loops}
        <SettingsScreen
          onBack={() => {
            setInPlace(null);
            setBackFromSettings(true);
          }}
          onShowShared={() => setInPlace('shares')}
        />
      </div>
    );
  }

  return (
    <div class="dashboard">
      {loops}
      <StatusHeader
        totalMinutes={todaySummary?.total_minutes ?? 0}
        online={online}
        punchedIn={punchedIn}
        timerRunning={!!timer}
        pending={pending}
      />
      <OfflineNote online={online} />
      <NoticeToast />
      <IdleUnavailableNote />
      <div class="dashboard__body">
        <ClockNote />
        <StorageNote />
        <KeyringNote />
        {startNoteShown && (
          <DismissibleNote name="Start at login" onDismiss={dismissStartNote}>
            {START_AT_LOGIN_NOTICE}
          </DismissibleNote>
        )}
        {consentPending && (
          <p class="consent-notice" role="note">
            Activity sampling is paused until you accept the updated privacy policy.
          </p>
        )}
        <AttendanceCard allowed={policy.attendanceFromDesktop} punchedIn={punchedIn} poll={status.poll} pending={pending} />
        <TimerPanel
          allowed={policy.timeTrackingFromDesktop}
          timer={timer}
          clientBilling={me.enabled_modules?.includes('client_billing') ?? false}
          poll={status.poll}
        />
      </div>
      <footer class="dashboard__footer">
        <ActionButton variant="secondary" fullWidth onClick={() => void services.desktop.openUrl(`${services.build.webBaseUrl}/time`).catch(() => {})}>
          Open timesheet
        </ActionButton>
      </footer>
      <AccountSection
        me={me}
        onSignedOut={() => {
          clearIdleStop();
          onSignedOut();
        }}
        onWorkspaceChanged={onWorkspaceChanged}
        onShowSettings={() => setInPlace('settings')}
        focusSettings={backFromSettings}
      />
    </div>
  );
}
