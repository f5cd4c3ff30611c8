// Stands in for the native side, which does not exist under Vitest: the
// keychain and the outbox commands over in-memory state, installed with
// installBridge. Every call is recorded.
import { installBridge } from '../../native/bridge';
import type { OutboxItem } from '../../native/commands';

export interface FakeNative {
  keychain: Map<string, string>;
  outbox: OutboxItem[];
  calls: Array<{ cmd: string; args: Record<string, unknown> }>;
  /** Makes the named command fail with this text. */
  failures: Map<string, string>;
}

export function installFakeNative(): FakeNative {
  const state: FakeNative = { keychain: new Map(), outbox: [], calls: [], failures: new Map() };
  let nextId = 1;
  const run = (cmd: string, args: Record<string, unknown>): unknown => {
    const failure = state.failures.get(cmd);
    if (failure !== undefined) throw failure;
    switch (cmd) {
      case 'keychain_get':
        return state.keychain.get(args.account as string) ?? null;
      case 'keychain_set':
        state.keychain.set(args.account as string, args.secret as string);
        return null;
      case 'keychain_delete':
        state.keychain.delete(args.account as string);
        return null;
      case 'outbox_enqueue': {
        const item = { id: nextId++, kind: args.kind as string, payload: args.payload as string, idempotency_key: args.idempotencyKey as string, attempts: 0 };
        state.outbox.push(item);
        return item.id;
      }
      case 'outbox_list_pending':
        return state.outbox.map((item) => ({ ...item }));
      case 'outbox_remove':
        state.outbox = state.outbox.filter((item) => item.id !== args.id);
        return null;
      case 'outbox_count':
        return state.outbox.length;
      case 'outbox_increment_attempts':
        for (const item of state.outbox) if (item.id === args.id) item.attempts += 1;
        return null;
      default:
        throw `Command ${cmd} not found`;
    }
  };
  installBridge({
    invoke: async (cmd, args) => {
      state.calls.push({ cmd, args });
      return run(cmd, args);
    },
    listen: () => () => undefined,
  });
  return state;
}
