import { beforeEach, describe, expect, it } from 'vitest';
import { pushRecentTask, readRecentTasks, recentTasksKey } from './recent_tasks';

const WS = 'acme';

const task = (n: number) => ({ id: `t${n}`, title: `Task ${n}`, project_name: 'P' });

describe('recent tasks', () => {
  beforeEach(() => localStorage.clear());

  it.each([
    ['missing', null],
    ['not JSON', '{oops'],
    ['an object', '{"id":"t1"}'],
    ['a number', '42'],
    ['null', 'null'],
    ['a string', '"t1"'],
  ])('reads a %s stored value as an empty list', (_, stored) => {
    if (stored !== null) localStorage.setItem(recentTasksKey(WS), stored);
    expect(readRecentTasks(WS)).toEqual([]);
  });

  it('reads only the first five elements of a longer stored array', () => {
    const stored = [1, 2, 3, 4, 5, 6, 7].map((n) => ({ ...task(n), started_at: 'x' }));
    localStorage.setItem(recentTasksKey(WS), JSON.stringify(stored));
    expect(readRecentTasks(WS).map((t) => t.id)).toEqual(['t1', 't2', 't3', 't4', 't5']);
  });

  it('moves a restarted task to the front with a new start time', () => {
    pushRecentTask(task(1), WS, new Date('2024-01-01T08:00:00Z'));
    pushRecentTask(task(2), WS, new Date('2024-01-01T09:00:00Z'));
    const list = pushRecentTask(task(1), WS, new Date('2024-01-01T10:00:00Z'));
    expect(list.map((t) => t.id)).toEqual(['t1', 't2']);
    expect(list[0].started_at).toBe('2024-01-01T10:00:00.000Z');
    expect(readRecentTasks(WS)).toEqual(list);
  });

  it('drops the oldest entry when a sixth distinct task starts', () => {
    for (let n = 1; n <= 6; n++) pushRecentTask(task(n), WS);
    expect(readRecentTasks(WS).map((t) => t.id)).toEqual(['t6', 't5', 't4', 't3', 't2']);
  });

  it('replaces a bad stored value on the next start', () => {
    localStorage.setItem(recentTasksKey(WS), 'garbage');
    pushRecentTask(task(1), WS);
    expect(readRecentTasks(WS).map((t) => t.id)).toEqual(['t1']);
  });

  it('keeps going over stored arrays holding junk elements', () => {
    localStorage.setItem(recentTasksKey(WS), JSON.stringify([null, 3, { ...task(1), started_at: 'x' }]));
    expect(pushRecentTask(task(1), WS).map((t) => (t as { id?: string } | null)?.id)).toEqual([
      't1',
      undefined,
      undefined,
    ]);
  });
});
