// Why there is nothing to choose in the start form: the lists failed to load
// (with a way to load them again), or the workspace has no projects for the user.
import { ActionButton } from '../components/ActionButton';
import { ErrorAlert } from '../components/ErrorAlert';
import { useServices } from '../services';
import type { TaskLists } from './use_task_lists';

export function TaskListsProblem({ lists }: { lists: TaskLists }) {
  const services = useServices();
  if (lists.error !== null) {
    return (
      <div class="field task-lists-problem">
        <ErrorAlert compact error={services.errors.describeError(lists.error)} />
        <ActionButton variant="secondary" busy={lists.loading} onClick={lists.reload}>
          Try again
        </ActionButton>
      </div>
    );
  }
  if (lists.loaded && lists.projects.length === 0) {
    return <p class="dash-card__muted">No projects are assigned to you in this workspace.</p>;
  }
  return null;
}
