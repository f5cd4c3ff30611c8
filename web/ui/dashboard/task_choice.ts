// Which tasks the task select offers and which one is chosen.
import type { TaskSummary } from '../services';

export function taskOptions(tasks: TaskSummary[], projectId: string | null): TaskSummary[] {
  return projectId === null ? [] : tasks.filter((t) => t.project_id === projectId);
}

/** No project: no task. A choice outside the options gives way to the first option. */
export function reconcileTaskChoice(options: TaskSummary[], projectId: string | null, taskId: string | null): string | null {
  if (projectId === null) return null;
  if (taskId !== null && options.some((t) => t.id === taskId)) return taskId;
  return options[0]?.id ?? null;
}

/** After the lists load: the project already chosen, else the first one. */
export function projectAfterLoad(projects: { id: string }[], chosen: string | null): string | null {
  return chosen ?? projects[0]?.id ?? null;
}
