// The framework's updater runs on the native side; here its three calls are
// stand-ins so the order and the failure rule can be checked.
import { afterEach, describe, expect, it, vi } from 'vitest';
import { runUpdateCheck } from './update_check';

afterEach(() => vi.restoreAllMocks());

function updater(check: () => Promise<{ rid: number } | null>, install = async () => null) {
  const calls: string[] = [];
  return {
    calls,
    updater: {
      check: async () => (calls.push('check'), check()),
      downloadAndInstall: async (rid: number) => (calls.push(`install ${rid}`), install()),
      restart: async () => (calls.push('restart'), null),
    },
  };
}

describe('runUpdateCheck', () => {
  it('stops when no newer release is offered', async () => {
    const u = updater(async () => null);
    await runUpdateCheck(u);
    expect(u.calls).toEqual(['check']);
  });

  it('installs the offered release and restarts', async () => {
    const u = updater(async () => ({ rid: 7 }));
    await runUpdateCheck(u);
    expect(u.calls).toEqual(['check', 'install 7', 'restart']);
  });

  it.each([
    ['check', updater(async () => Promise.reject('network unreachable'))],
    ['install', updater(async () => ({ rid: 1 }), async () => Promise.reject('signature mismatch'))],
  ])('writes one warning when the %s fails and does not restart', async (_, u) => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    await runUpdateCheck(u);
    expect(warn).toHaveBeenCalledTimes(1);
    expect(warn.mock.calls[0][0]).toBe('[updater] check skipped:');
    expect(u.calls).not.toContain('restart');
  });
});
