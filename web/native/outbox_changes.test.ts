import { afterEach, describe, expect, it, vi } from 'vitest';
import { installBridge } from './bridge';
import * as commands from './commands';
import { outboxRevision } from './outbox_changes';

// No native side runs under Vitest: a recording bridge stands in for it.
function bridgeAnswering(value: unknown) {
  installBridge({ invoke: async () => value, listen: () => () => undefined });
}
afterEach(() => installBridge(null));

describe('the outbox revision', () => {
  it('moves with each change of the outbox made here or in another window, not with reads', async () => {
    bridgeAnswering(1);
    const start = outboxRevision();
    await commands.outboxCount();
    await commands.outboxListPending();
    await commands.outboxIncrementAttempts(1);
    expect(outboxRevision()).toBe(start);
    await commands.outboxEnqueue('timer_stop', '{}', 'k');
    await commands.outboxRemove(1);
    expect(outboxRevision()).toBe(start + 2);
    installBridge({ invoke: async () => Promise.reject('database locked'), listen: () => () => undefined });
    await expect(commands.outboxEnqueue('timer_stop', '{}', 'k')).rejects.toBe('database locked');
    expect(outboxRevision()).toBe(start + 3);

    const otherWindow = new BroadcastChannel('kelvo-outbox');
    otherWindow.postMessage(null);
    await vi.waitFor(() => expect(outboxRevision()).toBe(start + 4));
    otherWindow.close();
  });
});
