import { describe, expect, it, vi } from 'vitest';
import type { NotificationAccess, NotificationPermissionState } from '../services';
import { notifyIdlePause } from './idle_notification';

function access(page: NotificationPermissionState, framework: boolean, answer: string): NotificationAccess {
  return {
    permission: () => page,
    isPermissionGranted: vi.fn(async () => framework),
    requestPermission: vi.fn(async () => answer),
    notify: vi.fn(async () => null),
  };
}

describe('notifyIdlePause', () => {
  it.each([
    // page, framework says granted, request answer, asks framework, requests, shown
    ['granted', false, 'denied', false, false, true],
    ['denied', true, 'denied', false, true, false],
    ['denied', true, 'granted', false, true, true],
    ['default', true, 'denied', true, false, true],
    ['default', false, 'granted', true, true, true],
    ['default', false, 'default', true, true, false],
  ] as const)('page %s, framework %s, request %s', async (page, framework, answer, asks, requests, shown) => {
    const n = access(page, framework, answer);
    await notifyIdlePause(n);
    expect(n.isPermissionGranted).toHaveBeenCalledTimes(asks ? 1 : 0);
    expect(n.requestPermission).toHaveBeenCalledTimes(requests ? 1 : 0);
    if (shown) expect(n.notify).toHaveBeenCalledWith('Kelvo Time', 'Timer paused — you were idle.');
    else expect(n.notify).not.toHaveBeenCalled();
  });
});
