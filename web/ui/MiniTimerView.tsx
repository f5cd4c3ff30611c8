// The mini timer window's view: the running timer in a small always-on-top
// bar with expand, pin and stop; after an idle stop, that stop and its resume
// (carried out by the main window, as the dashboard's button is). Its page is a separate instance of the
// interface with its own session, restored from the keychain at its first
// request.
import { useContext, useEffect, useState } from 'preact/hooks';
import { ServicesContext, useServices, type ActiveTimer, type UiServices } from './services';
import './mini_timer.css';
import { ElapsedText } from './components/ElapsedText';
import { RESUME_TIMER } from './tracking/idle_notification';
import { idleStopShortText } from './tracking/idle_stop';
import { useIdleStop } from './tracking/use_idle_stop';

export const MINI_POLL_MS = 5_000;
export const PIN_UNAVAILABLE = "Your desktop doesn't allow keeping windows on top";

function ExpandIcon() {
  return (
    <svg width="14" height="14" viewBox="0 0 14 14" aria-hidden="true">
      <path d="M8.5 2.5h3v3M5.5 11.5h-3v-3M11.5 2.5 7.8 6.2M2.5 11.5l3.7-3.7" fill="none" stroke="currentColor" stroke-width="1.4" stroke-linecap="round" />
    </svg>
  );
}

/** The running timer: fetched now and every 5 s; a failed fetch (a malformed answer is one) changes nothing. */
function usePolledTimer(services: UiServices) {
  const [timer, setTimer] = useState<ActiveTimer | null>(null);
  useEffect(() => {
    let alive = true;
    const poll = () =>
      services.api.getActiveTimer().then(
        (t) => alive && setTimer(t ?? null),
        () => {},
      );
    void poll();
    const every = setInterval(() => void poll(), MINI_POLL_MS);
    return () => {
      alive = false;
      clearInterval(every);
    };
  }, [services]);
  return [timer, setTimer] as const;
}

/** False where the desktop ignores the request (GTK on Wayland): the pin then says so instead of doing nothing. */
function useKeepOnTopAllowed(services: UiServices) {
  const [allowed, setAllowed] = useState(true);
  useEffect(() => {
    let alive = true;
    services.windows.canKeepOnTop().then(
      (value) => alive && setAllowed(value !== false),
      () => {},
    );
    return () => {
      alive = false;
    };
  }, [services]);
  return allowed;
}


function MiniTimerBar() {
  const services = useServices();
  const switcher = services.windows.switcher;
  const [timer, setTimer] = usePolledTimer(services);
  const canPin = useKeepOnTopAllowed(services);
  const [pinned, setPinned] = useState(true);
  const [stopping, setStopping] = useState(false);
  const [workspace] = useState(() => services.identity.currentWorkspaceSlug());
  const idleStop = useIdleStop(workspace, MINI_POLL_MS);
  // The main window's desk runs one action at a time: a second press meets the new timer.
  const resume = () => void services.windows.resumeInMain().catch(() => {});

  const togglePin = () => {
    const next = !pinned;
    setPinned(next);
    void switcher.setMiniTimerOnTop(next).catch(() => {});
  };

  const stop = async () => {
    if (!timer) return;
    setStopping(true);
    try {
      await services.queue.stopTimer(timer.id);
      setTimer(null);
      await switcher.hideMiniTimer();
    } catch {
      // A failed stop leaves the bar as it was.
    } finally {
      setStopping(false);
    }
  };

  const startDrag = (event: MouseEvent) => {
    if (event.button !== 0) return;
    void switcher.dragMiniTimer().catch(() => {});
  };

  return (
    <div class="mini-timer">
      <button
        type="button"
        class="icon-button"
        title="Expand to full timer window"
        aria-label="Expand to full timer window"
        onClick={() => void switcher.expandToMain().catch(() => {})}
      >
        <ExpandIcon />
      </button>
      <div class="mini-timer__drag" data-drag-region onMouseDown={startDrag}>
        {timer ? (
          <>
            <p class="mini-timer__project">{timer.project_name}</p>
            <p class="mini-timer__task">{timer.task_title}</p>
            <p class="mini-timer__elapsed" aria-live="off">
              <ElapsedText timer={timer} />
            </p>
          </>
        ) : idleStop ? (
          <>
            <p class="mini-timer__task">{idleStop.taskTitle}</p>
            <p class="mini-timer__hint">{idleStopShortText(idleStop)}</p>
          </>
        ) : (
          <>
            <p class="mini-timer__task">No active timer</p>
            <p class="mini-timer__hint">Open the full window to start tracking.</p>
          </>
        )}
      </div>
      {timer && (
        <div class="mini-timer__actions">
          {canPin ? (
            <button type="button" class="mini-timer__button" title={pinned ? 'Unpin from top' : 'Pin on top'} onClick={togglePin}>
              {pinned ? 'Pin' : 'Unpin'}
            </button>
          ) : (
            <button type="button" class="mini-timer__button" title={PIN_UNAVAILABLE} disabled>
              Pin
            </button>
          )}
          <button type="button" class="mini-timer__button mini-timer__button--stop" disabled={stopping} onClick={() => void stop()}>
            Stop
          </button>
        </div>
      )}
      {!timer && idleStop && (
        <div class="mini-timer__actions">
          <button
            type="button"
            class="mini-timer__button"
            aria-label={RESUME_TIMER}
            onClick={resume}
          >
            Resume
          </button>
        </div>
      )}
    </div>
  );
}

/**
 * The mini timer page's root. The entry renders it without services: it
 * then wires its own instance of the core, loaded on demand so that views
 * under test never evaluate the build-time configuration.
 */
export function MiniTimerView() {
  const given = useContext(ServicesContext);
  const [own, setOwn] = useState<UiServices | null>(null);
  useEffect(() => {
    if (given) return;
    void import('./core_services').then((m) => setOwn(m.createCoreServices()));
  }, [given]);
  const services = given ?? own;
  if (!services) return <div class="mini-timer" />;
  return (
    <ServicesContext.Provider value={services}>
      <MiniTimerBar />
    </ServicesContext.Provider>
  );
}
