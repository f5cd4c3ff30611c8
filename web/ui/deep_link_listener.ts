// Subscribes to URLs the system hands the agent through its URL scheme.
export function listenForDeepLinks(): void {}
