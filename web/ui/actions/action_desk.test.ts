import { describe, expect, it, vi } from 'vitest';
import { ActionDesk, type ActionOutcome, type AppAction } from './action_desk';

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));
const refusal = (title: string) => ({ title, message: `${title}.` });

function desk() {
  const reports: Array<[AppAction, ActionOutcome]> = [];
  const d = new ActionDesk(async (action, outcome) => void reports.push([action, outcome]));
  return { d, reports };
}

describe('ActionDesk', () => {
  it('keeps an action until a screen can carry it out, then runs it once', async () => {
    const { d, reports } = desk();
    d.receive(['punch-out', 'no-such-action']);
    await settle();
    expect(reports).toEqual([]);
    const handler = vi.fn(async () => ({ done: 'Punched out' }));
    d.handle('punch-out', handler);
    await settle();
    d.handle('punch-out', handler);
    await settle();
    expect(handler).toHaveBeenCalledTimes(1);
    expect(reports).toEqual([['punch-out', { done: 'Punched out' }]]);
  });

  it('refuses with the newest refusal while one holds, and waits again once none does', async () => {
    const { d, reports } = desk();
    const releaseOld = d.refuse(refusal('Not signed in'));
    const releaseNew = d.refuse(refusal('Device not registered'));
    d.handle('toggle-timer', async () => ({ done: 'left behind' }));
    d.receive(['toggle-timer']);
    await settle();
    expect(reports).toEqual([['toggle-timer', { refused: refusal('Device not registered') }]]);
    releaseNew();
    releaseOld();
    d.receive(['toggle-timer']);
    await settle();
    expect(reports[1]).toEqual(['toggle-timer', { done: 'left behind' }]);
  });

  it('runs actions one at a time in the order they came', async () => {
    const { d, reports } = desk();
    const order: string[] = [];
    let finishPunch!: () => void;
    d.handle('punch-in-office', () => {
      order.push('punch starts');
      return new Promise<ActionOutcome>((resolve) => (finishPunch = () => resolve({ done: 'Punched in (office)' })));
    });
    d.handle('toggle-timer', async () => (order.push('toggle starts'), { done: 'Timer started — A' }));
    d.receive(['punch-in-office', 'toggle-timer']);
    await settle();
    expect(order).toEqual(['punch starts']);
    finishPunch();
    await settle();
    expect(order).toEqual(['punch starts', 'toggle starts']);
    expect(reports.map(([action]) => action)).toEqual(['punch-in-office', 'toggle-timer']);
  });

  it('waits behind a handler that cannot decide yet, and survives one that throws', async () => {
    const { d, reports } = desk();
    let decided = false;
    d.handle('toggle-timer', () => (decided ? Promise.resolve({ done: 'Timer stopped — 3m' }) : null));
    d.handle('show-mini-timer', async () => {
      throw new Error('boom');
    });
    d.receive(['toggle-timer', 'show-mini-timer']);
    await settle();
    expect(reports).toEqual([]);
    decided = true;
    d.handle('toggle-timer', () => Promise.resolve({ done: 'Timer stopped — 3m' }));
    await settle();
    expect(reports).toEqual([
      ['toggle-timer', { done: 'Timer stopped — 3m' }],
      ['show-mini-timer', { failed: { title: 'Something went wrong', message: 'boom' } }],
    ]);
  });
});
