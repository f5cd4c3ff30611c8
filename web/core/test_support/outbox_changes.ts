// An outbox revision that moves and tells its listeners, as the outbox
// commands do, for the tests of the count loop.
export function outboxChanges() {
  let revision = 0;
  const listeners = new Set<() => void>();
  return {
    ports: {
      outboxRevision: () => revision,
      onOutboxChange: (listener: () => void) => {
        listeners.add(listener);
        return () => void listeners.delete(listener);
      },
    },
    change(by = 1) {
      revision += by;
      listeners.forEach((listener) => listener());
    },
    listening: () => listeners.size,
  };
}
