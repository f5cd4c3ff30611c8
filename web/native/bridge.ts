// The page's side of the command bridge. The native side injects `__kelvo`
// (holding the per-launch key in a closure) into the agent's own pages only;
// every call goes through it. Errors always arrive as plain strings.

export type EventHandler<T = unknown> = (event: { event: string; payload: T }) => void;

export interface Bridge {
  /** Label of the window this page runs in ("main" or "mini-timer"). */
  readonly label?: string;
  invoke(cmd: string, args: Record<string, unknown>): Promise<unknown>;
  listen(event: string, handler: EventHandler): () => void;
}

declare global {
  interface Window {
    __kelvo?: Bridge;
  }
}

let override: Bridge | null = null;

/** Replaces the native bridge; only for unit tests of logic that has no native side. */
export function installBridge(bridge: Bridge | null): void {
  override = bridge;
}

function current(): Bridge {
  const bridge = override ?? (typeof window !== 'undefined' ? window.__kelvo : undefined);
  if (!bridge) throw 'The native bridge is not available in this page';
  return bridge;
}

/** Calls a native command or framework operation; rejects with the error text. */
export async function invoke<T>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
  return (await current().invoke(cmd, args)) as T;
}

/** Subscribes to an event the native side delivers; resolves with the unsubscribe function. */
export async function listen<T>(event: string, handler: EventHandler<T>): Promise<() => void> {
  return current().listen(event, handler as EventHandler);
}

/** Sends an event to every window's page, this one included. */
export async function emit(event: string, payload?: unknown): Promise<void> {
  await invoke('plugin:event|emit', { event, payload: payload ?? null });
}
