// The projects and tasks assigned to the user, loaded when the timer panel is
// shown with time tracking allowed, and again on request after a failure.
import { useCallback, useEffect, useRef, useState } from 'preact/hooks';
import { failureText } from '../../core/error_message';
import type { ProjectSummary, TaskSummary, ServicesPick } from '../services';

export interface TaskLists {
  projects: ProjectSummary[];
  tasks: TaskSummary[];
  loading: boolean;
  /** Why the last load failed; the lists keep what they held before it. */
  error: string | null;
  /** The lists have loaded at least once. */
  loaded: boolean;
  reload: () => void;
}

export function useTaskLists(
  services: ServicesPick<{ api: 'listMyProjects' | 'listMyTasks' }>,
  allowed: boolean,
  onLoaded: (projects: ProjectSummary[]) => void,
): TaskLists {
  const [projects, setProjects] = useState<ProjectSummary[]>([]);
  const [tasks, setTasks] = useState<TaskSummary[]>([]);
  const [loading, setLoading] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [loaded, setLoaded] = useState(false);
  const run = useRef(0);
  const latestOnLoaded = useRef(onLoaded);
  latestOnLoaded.current = onLoaded;

  const load = useCallback(() => {
    const mine = ++run.current;
    const current = () => mine === run.current;
    setLoading(true);
    setError(null);
    Promise.all([services.api.listMyProjects(), services.api.listMyTasks()])
      .then(([p, t]) => {
        if (!current()) return;
        setProjects(p);
        setTasks(t);
        setLoaded(true);
        latestOnLoaded.current(p);
      })
      .catch((failure) => current() && setError(failureText(failure, 'Failed to load projects and tasks')))
      .finally(() => current() && setLoading(false));
  }, [services]);

  useEffect(() => {
    if (!allowed) return;
    load();
    return () => {
      run.current++;
    };
  }, [allowed, load]);

  return { projects, tasks, loading, error, loaded, reload: load };
}
