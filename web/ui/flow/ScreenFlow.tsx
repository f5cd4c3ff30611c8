// The root of the main window's interface: start-up, sign-in, loading,
// registration and consent, then the dashboard. The screen is rebuilt
// whenever its key changes.
import { useEffect, useMemo, useRef, useState } from 'preact/hooks';
import { Dashboard } from '../dashboard/Dashboard';
import { ConsentScreen } from '../screens/ConsentScreen';
import { PolicyUpdateScreen } from '../screens/PolicyUpdateScreen';
import { ProgressScreen } from '../screens/ProgressScreen';
import { SignInScreen } from '../screens/SignInScreen';
import { useServices, type SessionWatcherHandle, type WatcherState } from '../services';
import { NoticeToast } from '../status/NoticeToast';
import { ActionDesk } from '../actions/action_desk';
import { ConnectionDetails } from '../connection/ConnectionDetails';
import { CERTIFICATE_UNTRUSTED } from '../connection/connection_words';
import { useOfflineCause } from '../connection/use_offline_cause';
import { actionReporter } from '../actions/action_report';
import { screenRefusal } from '../actions/screen_refusal';
import { ActionDeskContext, useActionRefusal } from '../actions/use_app_action';
import { FlowController, type FlowState } from './flow_controller';
import { useReconnectRetry } from './reconnect_retry';
import { screenKey } from './screen_key';
import { clearIdleStop } from '../tracking/idle_stop';
import { startUpdateCheckOnce } from './update_check';

const INITIAL_WATCHER: WatcherState = { session: null, loading: true, bootSteps: [] };

export function ScreenFlow() {
  const services = useServices();
  const [watcherState, setWatcherState] = useState<WatcherState>(INITIAL_WATCHER);
  const heldSession = useRef(watcherState.session);
  heldSession.current = watcherState.session;
  const watcher = useRef<SessionWatcherHandle | null>(null);

  const flow = useMemo(
    () =>
      new FlowController(services, {
        heldSession: () => heldSession.current,
        refresh: () => watcher.current?.refresh() ?? Promise.resolve(null),
      }),
    [services],
  );
  const [state, setState] = useState<FlowState>(flow.current);
  useEffect(() => flow.subscribe(setState), [flow]);
  const desk = useMemo(() => new ActionDesk(actionReporter(services)), [services]);

  // Start-up: restore, update check. The first run of the load sequence
  // comes from the session effect below.
  useEffect(() => {
    watcher.current = services.session.createWatcher();
    const stop = watcher.current.start((next) => {
      heldSession.current = next.session;
      setWatcherState(next);
    });
    startUpdateCheckOnce(services);
    return stop;
  }, [services]);

  useEffect(() => {
    void flow.sessionPublished(watcherState.session);
  }, [flow, watcherState.session]);

  // Callbacks: the page's own address, then session publications and URL deliveries.
  useEffect(() => {
    if (services.session.isAuthCallbackUrl(window.location.href)) {
      void flow.completeCallback(window.location.href);
      window.history.replaceState(null, '', '/');
    }
    const unsubscribeSession = services.session.subscribe((session) => {
      if (session) void flow.sessionPublished(session);
      // Signed out (here, in the other window, or by an expired session): the idle stop was the last user's.
      else clearIdleStop();
    });
    let gone = false;
    let unlisten: (() => void) | null = null;
    services
      .desktop.onDeepLinks((urls) => {
        for (const url of urls) void flow.completeCallback(url);
      })
      .then((stop) => (gone ? stop() : (unlisten = stop)))
      .catch(() => {
        // Without the subscription callbacks arrive only through the page's own address.
      });
    return () => {
      gone = true;
      unsubscribeSession();
      unlisten?.();
    };
  }, [flow, services]);

  // The desktop's actions; the screens below carry them out or refuse them.
  useEffect(() => {
    let gone = false;
    let unlisten: (() => void) | null = null;
    services
      .desktop.onAppActions((names) => desk.receive(names))
      .then((stop) => (gone ? stop() : (unlisten = stop)))
      .catch(() => {
        // Without the subscription the desktop's actions do not reach this window.
      });
    return () => {
      gone = true;
      unlisten?.();
    };
  }, [desk, services]);

  const hasSession = !!watcherState.session;
  const key = screenKey({
    loading: watcherState.loading,
    callbackMessage: state.callbackMessage,
    hasSession,
    route: state.route,
    waitingForNetwork: watcherState.waitingForNetwork,
  });
  useReconnectRetry(
    key === 'resolving' && state.loadError !== null && state.loadErrorOffline,
    services.sync,
    () => void flow.runLoadSequence(),
  );
  // The network may come back without the system saying so (only the service was away).
  useReconnectRetry(key === 'offline', services.sync, () => void watcher.current?.refresh().catch(() => undefined));
  const offline = useOfflineCause(key === 'offline', services);
  useActionRefusal(screenRefusal(key, state, (raw) => services.errors.describeError(raw)), desk);

  return (
    <ActionDeskContext.Provider value={desk}>
      {/* The dashboard shows its own notices; over the other screens float those of refused actions. */}
      {key !== 'ready' && (
        <div class="flow-notice">
          <NoticeToast />
        </div>
      )}
      <div class="screen-enter" key={key} data-screen={key}>
        {renderScreen()}
      </div>
    </ActionDeskContext.Provider>
  );

  function renderScreen() {
    switch (key) {
      case 'boot':
        return (
          <ProgressScreen
            title="Starting Kelvo Time"
            subtitle="Restoring your session and preparing the desktop agent."
            steps={watcherState.bootSteps}
          />
        );
      case 'oauth':
        return state.callbackFailed ? (
          <ProgressScreen
            title="Couldn't complete sign in"
            error={state.callbackMessage ?? undefined}
            steps={state.callbackSteps}
            action={{ label: hasSession ? 'Back to dashboard' : 'Back to sign in', run: () => flow.leaveCallbackError() }}
          />
        ) : (
          <ProgressScreen title="Completing sign in" subtitle={state.callbackMessage ?? undefined} steps={state.callbackSteps} />
        );
      case 'resolving':
        return state.loadError === null ? (
          <ProgressScreen
            title="Loading your workspace"
            subtitle="Fetching your profile, attendance settings, and timer state."
            steps={state.loadSteps}
            action={{ label: 'Sign out and use a different account', run: () => void flow.signOutAndReset() }}
          />
        ) : (
          <ProgressScreen
            title="Couldn't load workspace"
            subtitle="Sign in succeeded, but Kelvo Time could not connect your account to a workspace."
            error={state.loadError}
            steps={state.loadSteps}
            retry={{ label: 'Try again', run: () => void flow.runLoadSequence() }}
            action={{ label: 'Sign out and try again', run: () => void flow.signOutAndReset() }}
          />
        );
      case 'offline':
        return (
          <ProgressScreen
            title="Can't reach Norrel"
            subtitle="You're still signed in: your saved session is kept."
            error={
              offline.cause?.step === 'certificate'
                ? CERTIFICATE_UNTRUSTED
                : 'Waiting for the network. Kelvo Time reconnects by itself when Norrel is reachable again.'
            }
            details={<ConnectionDetails onOutcome={offline.seen} />}
            retry={{ label: 'Try again', run: () => void watcher.current?.refresh().catch(() => undefined) }}
            action={{ label: 'Sign out', run: () => void flow.signOutAndReset() }}
          />
        );
      case 'consent':
        return state.policy && <ConsentScreen policy={state.policy} onComplete={() => flow.registrationCompleted()} />;
      case 'policy':
        return state.policy && <PolicyUpdateScreen policy={state.policy} onComplete={() => flow.registrationCompleted()} />;
      case 'ready':
        return (
          <Dashboard
            firstRegistration={state.firstRegistration}
            onSignedOut={() => flow.signedOut()}
            onWorkspaceChanged={() => void flow.changeWorkspace()}
            onPolicyTightened={(policy) => flow.policyTightened(policy)}
          />
        );
      case 'login':
        return <SignInScreen initialError={state.loadError} />;
    }
  }
}
