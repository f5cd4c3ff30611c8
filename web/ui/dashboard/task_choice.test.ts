import { describe, expect, it } from 'vitest';
import { projectAfterLoad, reconcileTaskChoice, taskOptions } from './task_choice';

const task = (id: string, project_id: string) => ({ id, title: id, project_id, project_name: project_id });
const tasks = [task('a1', 'A'), task('a2', 'A'), task('b1', 'B')];

describe('task choice', () => {
  it('offers the chosen project tasks only, and none without a project', () => {
    expect(taskOptions(tasks, 'A').map((t) => t.id)).toEqual(['a1', 'a2']);
    expect(taskOptions(tasks, null)).toEqual([]);
    expect(taskOptions(tasks, 'C')).toEqual([]);
  });

  it.each([
    ['no project clears the task', null, 'a1', null],
    ['a choice among the options stays', 'A', 'a2', 'a2'],
    ['a cleared choice takes the first option', 'A', null, 'a1'],
    ['a choice of another project gives way to the first option', 'B', 'a2', 'b1'],
    ['a project without tasks chooses none', 'C', 'a1', null],
  ])('%s', (_, project, chosen, expected) => {
    expect(reconcileTaskChoice(taskOptions(tasks, project), project, chosen)).toBe(expected);
  });

  it('keeps the chosen project after a reload, else takes the first', () => {
    expect(projectAfterLoad([{ id: 'A' }, { id: 'B' }], 'B')).toBe('B');
    expect(projectAfterLoad([{ id: 'A' }, { id: 'B' }], null)).toBe('A');
    expect(projectAfterLoad([], null)).toBeNull();
  });
});
