import { describe, expect, it } from 'vitest';
import {
  advanceSteps,
  completeSteps,
  failSteps,
  formatElapsed,
  formatMinutes,
  formatWaitTime,
  progressPercent,
  startSteps,
} from './format';

describe('duration texts', () => {
  it.each([
    [0, '0:00'],
    [59, '0:59'],
    [61, '1:01'],
    [3599, '59:59'],
    [3600, '1:00:00'],
    [3725, '1:02:05'],
    [36000 + 59, '10:00:59'],
  ])('formatElapsed(%i) is %s', (s, text) => expect(formatElapsed(s)).toBe(text));

  it.each([
    [0, '0m'],
    [59, '59m'],
    [60, '1h 0m'],
    [135, '2h 15m'],
    [605, '10h 5m'],
  ])('formatMinutes(%i) is %s', (n, text) => expect(formatMinutes(n)).toBe(text));

  it.each([
    [0, 'Just started'],
    [1, '1s elapsed'],
    [59, '59s elapsed'],
    [60, '1m 0s elapsed'],
    [61, '1m 1s elapsed'],
    [600, '10m 0s elapsed'],
  ])('formatWaitTime(%i) is %s', (s, text) => expect(formatWaitTime(s)).toBe(text));
});

const load = [
  'Verifying session',
  'Finding your workspace',
  'Loading employee profile',
  'Checking device registration',
  'Preparing dashboard',
];
const restore = ['Reading saved credentials', 'Restoring secure session', 'Preparing sign-in'];

describe('progressPercent', () => {
  it('walks the load checklist through 7, 27, 47, 67, 87 and 100', () => {
    const seen = [startSteps(load), ...[0, 1, 2, 3].map((k) => advanceSteps(load, k)), completeSteps(load)];
    expect(seen.map((s) => progressPercent(s, 0))).toEqual([7, 27, 47, 67, 87, 100]);
  });

  it('shows 40 for a failure at the third step, which has nothing loading', () => {
    const failed = failSteps(load, 2);
    expect(failed.map((s) => s.status)).toEqual(['done', 'done', 'error', 'pending', 'pending']);
    expect(progressPercent(failed, 0)).toBe(40);
  });

  it('walks three-step checklists through 12, 45, 78 and 100', () => {
    const seen = [startSteps(restore), advanceSteps(restore, 0), advanceSteps(restore, 1), completeSteps(restore)];
    expect(seen.map((s) => progressPercent(s, 0))).toEqual([12, 45, 78, 100]);
  });

  it('advancing past the last step leaves every step done', () => {
    expect(advanceSteps(restore, 2).every((s) => s.status === 'done')).toBe(true);
  });

  it('counts the loading third once, however many steps load', () => {
    const two = [
      { label: 'a', status: 'loading' as const },
      { label: 'b', status: 'loading' as const },
    ];
    expect(progressPercent(two, 0)).toBe(18);
  });

  it('creeps on by time without a checklist and stops at 90', () => {
    expect([0, 1, 2, 2.9, 17, 18, 100].map((s) => progressPercent(undefined, s))).toEqual([
      20, 24, 28, 28, 88, 90, 90,
    ]);
    expect(progressPercent([], 1)).toBe(24);
  });
});
