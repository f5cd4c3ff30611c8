// One button per recently started task; a press starts a timer on it at once.
import { isUsableRecentTask, type RecentTask } from './recent_tasks';

interface Props {
  tasks: RecentTask[];
  disabled: boolean;
  onStart: (task: RecentTask) => void;
}

export function RecentTasks({ tasks, disabled, onStart }: Props) {
  const usable = tasks.filter(isUsableRecentTask);
  if (usable.length === 0) return null;
  return (
    <div class="recent-tasks">
      <span class="field-label" id="recent-tasks-label">
        Recent tasks
      </span>
      <div class="recent-tasks__list" role="group" aria-labelledby="recent-tasks-label">
        {usable.map((task) => (
          <button key={String(task.id)} type="button" class="recent-task" disabled={disabled} onClick={() => onStart(task)}>
            <span class="recent-task__title">{task.title}</span>
            <span class="recent-task__project">{task.project_name}</span>
          </button>
        ))}
      </div>
    </div>
  );
}
