import { afterEach, describe, expect, it } from 'vitest';
import { installBridge } from './bridge';
import { IDLE_UNAVAILABLE, idleDetectionAvailable, knownIdleSeconds } from './idle_availability';

// No native side runs under Vitest: a bridge answering as the agent does stands in for it.
function agentAnswering(answer: () => Promise<unknown>) {
  const calls: Array<[string, Record<string, unknown>]> = [];
  installBridge({ invoke: (cmd, args) => (calls.push([cmd, args]), answer()), listen: () => () => undefined });
  return calls;
}
afterEach(() => installBridge(null));

describe('idleDetectionAvailable', () => {
  it('asks the idle command strictly, and any figure, 0 included, means available', async () => {
    const calls = agentAnswering(async () => 0);
    expect(await idleDetectionAvailable()).toBe(true);
    expect(calls).toEqual([['get_system_idle_seconds', { strict: true }]]);
    agentAnswering(async () => 75);
    expect(await knownIdleSeconds()).toBe(75);
  });

  it("is false on the agent's unavailable answer only; other failures reject", async () => {
    agentAnswering(() => Promise.reject(IDLE_UNAVAILABLE));
    expect(await idleDetectionAvailable()).toBe(false);
    expect(await knownIdleSeconds()).toBeNull();
    agentAnswering(() => Promise.reject('the activity probes is not available'));
    await expect(idleDetectionAvailable()).rejects.toBe('the activity probes is not available');
  });
});
