// The device's lists of recently started tasks, newest first, one per
// workspace: a task of another workspace cannot be started here. The lists
// outlive sign-out and workspace changes, so stored values may be anything:
// a bad value reads as an empty list rather than breaking the timer panel.

export const RECENT_TASKS_KEY = 'kelvo:recent-tasks:v1';

/** The storage key of one workspace's list. */
export const recentTasksKey = (workspace: string) => `${RECENT_TASKS_KEY}:${workspace}`;
const LIMIT = 5;

export interface RecentTask {
  id: string;
  title: string;
  project_name: string;
  started_at: string;
}

export function readRecentTasks(workspace: string, storage: Storage = localStorage): RecentTask[] {
  try {
    const raw = storage.getItem(recentTasksKey(workspace));
    if (raw === null) return [];
    const value: unknown = JSON.parse(raw);
    return Array.isArray(value) ? (value.slice(0, LIMIT) as RecentTask[]) : [];
  } catch {
    return [];
  }
}

/** Only entries that can be shown and started; others in the stored list are skipped on display. */
export function isUsableRecentTask(entry: unknown): entry is RecentTask {
  if (!entry || typeof entry !== 'object') return false;
  const e = entry as Record<string, unknown>;
  return (typeof e.id === 'string' || typeof e.id === 'number') && typeof e.title === 'string';
}

export function pushRecentTask(
  task: { id: string; title: string; project_name: string },
  workspace: string,
  now: Date = new Date(),
  storage: Storage = localStorage,
): RecentTask[] {
  const entry: RecentTask = {
    id: task.id,
    title: task.title,
    project_name: task.project_name,
    started_at: now.toISOString(),
  };
  const rest = readRecentTasks(workspace, storage).filter(
    (t) => !(t && typeof t === 'object' && (t as RecentTask).id === task.id),
  );
  const list = [entry, ...rest].slice(0, LIMIT);
  storage.setItem(recentTasksKey(workspace), JSON.stringify(list));
  return list;
}
