// The outbox changes only through the outbox commands, so the pages can tell
// whether a count read since could differ: each change here, or in another
// window (told over a channel of the same origin), moves the revision.
let outboxChanges = 0;
const outboxListeners = new Set<() => void>();
const outboxChannel = openChannel('kelvo-outbox');
outboxChannel?.addEventListener('message', () => {
  outboxChanges += 1;
  for (const listener of [...outboxListeners]) listener();
});

function openChannel(name: string): BroadcastChannel | null {
  try {
    return typeof BroadcastChannel === 'function' ? new BroadcastChannel(name) : null;
  } catch {
    return null;
  }
}

/** Called by the wrappers that change the outbox. */
export function outboxChanged() {
  outboxChanges += 1;
  outboxChannel?.postMessage(null);
  for (const listener of [...outboxListeners]) listener();
}

/** Calls `listener` after each change of the outbox made by any of the agent's pages; returns the unsubscribe. */
export function onOutboxChange(listener: () => void): () => void {
  outboxListeners.add(listener);
  return () => void outboxListeners.delete(listener);
}

/**
 * Grows with every change of the outbox made by any of the agent's pages
 * since this one loaded. Without the channel other windows' changes go
 * unheard: NaN then, which equals no earlier revision, so every turn reads.
 */
export function outboxRevision(): number {
  return outboxChannel ? outboxChanges : Number.NaN;
}
