// The running timer with its stop button, or the start form: recent tasks,
// project and task selects, note and the billable switch. The desktop's
// timer actions press these buttons: "toggle-timer" stops the running timer,
// else starts the most recent task, else the form's choice; "start-timer"
// starts the same and stops nothing; "show-mini-timer" is the collapse control;
// "resume-timer" is the idle stop note's button (and the idle notification's).
import { useEffect, useMemo, useState } from 'preact/hooks';
import type { ActionOutcome } from '../actions/action_desk';
import { useAppAction } from '../actions/use_app_action';
import { ActionButton } from '../components/ActionButton';
import { ErrorAlert } from '../components/ErrorAlert';
import { SearchableSelect } from '../components/SearchableSelect';
import { ToggleSwitch } from '../components/ToggleSwitch';
import { formatMinutes } from '../format';
import { CREATE_FAILED } from '../mini_timer_switch';
import { failureText } from '../../core/error_message';
import { useServices, type ActiveTimer, type FriendlyError } from '../services';
import { useElapsedReader } from '../use_elapsed';
import { RecentTasks } from './RecentTasks';
import { useQueuedStop } from './use_queued_stop';
import { isUsableRecentTask, pushRecentTask, readRecentTasks } from './recent_tasks';
import { projectAfterLoad, reconcileTaskChoice, taskOptions } from './task_choice';
import { TaskListsProblem } from './TaskListsProblem';
import { useTaskLists } from './use_task_lists';
import { ElapsedText } from '../components/ElapsedText';
import { clearIdleStop, isStoppedTimer } from '../tracking/idle_stop';
import { useIdleStop } from '../tracking/use_idle_stop';
import { IdleStopNote } from './IdleStopNote';

interface Props {
  allowed: boolean;
  timer: ActiveTimer | null;
  clientBilling: boolean;
  poll: () => Promise<void>;
}

type TaskRecord = { id: string; title: string; project_name: string };

export const STOP_QUEUED = 'Stop queued — it syncs when Norrel is reachable again.';
export const NO_TASK: FriendlyError = { title: 'No task to start', message: 'Choose a task in Kelvo Time first.' };
const TRACKING_OFF = 'Desktop time tracking is disabled for your workspace.';
export const NOTHING_TO_RESUME: FriendlyError = { title: 'Nothing to resume', message: 'No timer was stopped while you were away.' };
/** What a desktop action's notification says; the elapsed time as the day's total reads on the dashboard. */
export const timerStartedText = (title: string | undefined) => (title ? `Timer started — ${title}` : 'Timer started');
export const timerStoppedText = (seconds: number) => `Timer stopped — ${formatMinutes(seconds / 60)}`;
export const timerRunningText = (title: string) => `Timer already running — ${title}`;

export function TimerPanel({ allowed, timer, clientBilling, poll }: Props) {
  const services = useServices();
  const [projectId, setProjectId] = useState<string | null>(null);
  const [taskId, setTaskId] = useState<string | null>(null);
  const [note, setNote] = useState('');
  const [billable, setBillable] = useState(true);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  // The dashboard is rebuilt on a workspace change, so the slug is fixed for its life.
  const [workspace] = useState(() => services.identity.currentWorkspaceSlug());
  const [recent, setRecent] = useState(() => readRecentTasks(workspace));
  const lists = useTaskLists(services, allowed, (p) => setProjectId((chosen) => projectAfterLoad(p, chosen)));
  const { projects, tasks, loading: listsLoading } = lists;

  const options = useMemo(() => taskOptions(tasks, projectId), [tasks, projectId]);
  useEffect(() => {
    const next = reconcileTaskChoice(options, projectId, taskId);
    if (next !== taskId) setTaskId(next);
  }, [options, projectId, taskId]);

  const failed = (failure: unknown, fallback: string): ActionOutcome => {
    const text = failureText(failure, fallback);
    setError(text);
    return { failed: services.errors.describeError(text) };
  };

  // `entry`: the note and billable choice of a resumed timer instead of the form's.
  const start = async (id: string | null, record?: TaskRecord, entry?: { note: string; billable: boolean }): Promise<ActionOutcome> => {
    if (!id) return { refused: lists.error !== null ? services.errors.describeError(lists.error) : NO_TASK };
    setBusy(true);
    setError(null);
    try {
      if (entry) await services.api.startTimer(id, entry.note, entry.billable);
      else await services.api.startTimer(id, note, clientBilling ? billable : true);
      const task = record ?? tasks.find((t) => t.id === id);
      if (task) {
        pushRecentTask({ id: task.id, title: task.title, project_name: task.project_name }, workspace);
        setRecent(readRecentTasks(workspace));
      }
      services.notices.publish('Timer started');
      // Busy until the dashboard knows the new timer: a toggle pressed meanwhile
      // must stop it, not start a second one.
      await poll().catch(() => undefined);
      return { done: timerStartedText(task?.title) };
    } catch (failure) {
      return failed(failure, 'Start failed');
    } finally {
      setBusy(false);
    }
  };

  // Any timer but the stopped one ends the idle stop's note, however it started.
  const idleStop = useIdleStop(workspace);
  useEffect(() => {
    if (timer && idleStop && !isStoppedTimer(idleStop, timer.id)) clearIdleStop();
  }, [timer?.id, idleStop]);

  const { stopping, markQueued } = useQueuedStop(services, timer?.id ?? null);
  const elapsed = useElapsedReader(timer);

  const stop = async (): Promise<ActionOutcome> => {
    if (stopping) return { done: STOP_QUEUED };
    const seconds = elapsed();
    setBusy(true);
    setError(null);
    try {
      // A queued stop is announced by the queue itself ("queued for sync");
      // "Timer stopped" would hide that and claim what has not happened yet.
      const outcome = await services.queue.stopTimer(timer?.id);
      if (outcome === 'online') services.notices.publish('Timer stopped');
      else markQueued();
      await poll().catch(() => undefined);
      return { done: outcome === 'online' ? timerStoppedText(seconds) : STOP_QUEUED };
    } catch (failure) {
      return failed(failure, 'Stop failed');
    } finally {
      setBusy(false);
    }
  };

  // The form's choice counts once the lists have loaded and the task select has followed them.
  const latestRecent = recent.find(isUsableRecentTask) ?? null;
  const choiceSettled =
    lists.error !== null || (lists.loaded && !listsLoading && reconcileTaskChoice(options, projectId, taskId) === taskId);
  const startChosen = () => (latestRecent ? start(latestRecent.id, latestRecent) : start(taskId));
  const toggle = async (): Promise<ActionOutcome> => {
    if (!allowed) return { refused: services.errors.describeError(TRACKING_OFF) };
    return timer ? stop() : startChosen();
  };
  // A reminder's button may be pressed after a timer got started some other way.
  const startOnly = async (): Promise<ActionOutcome> => {
    if (!allowed) return { refused: services.errors.describeError(TRACKING_OFF) };
    return timer ? { done: timerRunningText(timer.task_title) } : startChosen();
  };
  // Never stops a running timer: the note or notification may be older than it.
  const resume = async (): Promise<ActionOutcome> => {
    if (!allowed) return { refused: services.errors.describeError(TRACKING_OFF) };
    if (timer && !(idleStop && isStoppedTimer(idleStop, timer.id))) return { done: timerRunningText(timer.task_title) };
    if (!idleStop) return { refused: NOTHING_TO_RESUME };
    const task: TaskRecord = { id: idleStop.taskId, title: idleStop.taskTitle, project_name: idleStop.projectName };
    return start(idleStop.taskId, task, { note: idleStop.note, billable: idleStop.billable });
  };
  // An action waits while a start or stop is on its way, and for the form's choice when it needs it.
  const timerActionsReady = !busy && (!allowed || timer || latestRecent || choiceSettled);
  useAppAction('toggle-timer', timerActionsReady ? toggle : null);
  useAppAction('start-timer', timerActionsReady ? startOnly : null);
  useAppAction('resume-timer', busy ? null : resume);
  useAppAction('show-mini-timer', async () => {
    if (!allowed) return { refused: services.errors.describeError(TRACKING_OFF) };
    try {
      await services.windows.switcher.showMiniTimer();
      return { done: null };
    } catch (failure) {
      return { failed: services.errors.describeError(failureText(failure, CREATE_FAILED)) };
    }
  });

  // A failed load or an empty workspace is said where the selects would be.
  const showSelects = !lists.error && !(lists.loaded && projects.length === 0);
  const taskPlaceholder =
    projectId === null ? 'Select a project first…' : options.length === 0 ? 'No assigned tasks in this project' : 'Select task…';

  return (
    <section class={`card dash-card ${timer ? 'dash-card--active' : ''}`} aria-labelledby="timer-title">
      <div class="dash-card__head">
        <h2 class="dash-card__title" id="timer-title">
          Timer
        </h2>
        {allowed && (
          <button
            type="button"
            class="icon-button"
            title="Collapse to compact timer bar"
            aria-label="Collapse to compact timer bar"
            onClick={() => void services.windows.switcher.toggleMiniTimer()}
          >
            <svg width="14" height="14" viewBox="0 0 14 14" aria-hidden="true">
              <path d="M2 9.5h10M4.5 12h5M3 2.5h8v4H3z" fill="none" stroke="currentColor" stroke-width="1.4" stroke-linejoin="round" />
            </svg>
          </button>
        )}
      </div>
      {!allowed ? (
        <p class="dash-card__muted">{TRACKING_OFF}</p>
      ) : timer ? (
        <div class="running-timer">
          <p class="running-timer__task">{timer.task_title}</p>
          <p class="running-timer__project">{timer.project_name}</p>
          {timer.note && <p class="running-timer__note">{timer.note}</p>}
          <p class="running-timer__elapsed" aria-live="off">
            <ElapsedText timer={timer} />
          </p>
          {stopping && (
            <p class="running-timer__note">
              Stop queued — it syncs when Norrel is reachable again.
            </p>
          )}
          <ActionButton variant="secondary" fullWidth disabled={busy || stopping} busy={busy} onClick={() => void stop()}>
            {stopping ? 'Stopping…' : 'Stop timer'}
          </ActionButton>
        </div>
      ) : (
        <>
        {idleStop && <IdleStopNote stop={idleStop} busy={busy} onResume={() => void resume()} onDismiss={() => clearIdleStop()} />}
        <form
          class="form timer-form"
          onSubmit={(e) => {
            e.preventDefault();
            if (taskId && !busy) void start(taskId);
          }}
        >
          <RecentTasks tasks={recent} disabled={busy} onStart={(t) => void start(t.id, t)} />
          <TaskListsProblem lists={lists} />
          {showSelects && (
            <>
              <div class="field">
                <span class="field-label" id="project-label">
                  Project
                </span>
                <SearchableSelect
                  labelledBy="project-label"
                  options={projects.map((p) => ({ value: p.id, label: p.name }))}
                  value={projectId}
                  onChange={(id) => {
                    setProjectId(id);
                    setTaskId(null);
                  }}
                  placeholder={listsLoading ? 'Loading projects…' : 'Select project…'}
                  searchPlaceholder="Search projects…"
                  emptyText="No matching projects"
                  disabled={listsLoading || projects.length === 0}
                />
              </div>
              <div class="field">
                <span class="field-label" id="task-label">
                  Task
                </span>
                <SearchableSelect
                  labelledBy="task-label"
                  options={options.map((t) => ({ value: t.id, label: t.title }))}
                  value={taskId}
                  onChange={setTaskId}
                  placeholder={taskPlaceholder}
                  searchPlaceholder="Search tasks…"
                  emptyText="No matching tasks"
                  disabled={listsLoading || projectId === null || options.length === 0}
                />
              </div>
            </>
          )}
          <div class="field">
            <label class="field-label" for="timer-note">
              Note
            </label>
            <input
              id="timer-note"
              class="input"
              type="text"
              placeholder="What are you working on?"
              value={note}
              onInput={(e) => setNote((e.currentTarget as HTMLInputElement).value)}
            />
          </div>
          {clientBilling && (
            <ToggleSwitch
              label="Billable"
              description="Include this time entry on client invoices"
              checked={billable}
              onChange={setBillable}
            />
          )}
          <ActionButton type="submit" fullWidth disabled={!taskId} busy={busy}>
            Start timer
          </ActionButton>
        </form>
        </>
      )}
      {error !== null && <ErrorAlert compact error={services.errors.describeError(error)} onDismiss={() => setError(null)} />}
    </section>
  );
}
