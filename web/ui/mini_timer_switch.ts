// Collapses the main window into the mini timer window and back. The timer
// panel's collapse control calls this without waiting for it.
export async function toggleMiniTimer(): Promise<void> {}
