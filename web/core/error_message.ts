// The message a thrown or rejected value carries. Errors, strings and plain
// objects with a `message` member carry one; anything else carries none.

function ownMessage(error: unknown): string {
  if (error instanceof Error) return error.message;
  if (typeof error === 'string') return error;
  if (error && typeof error === 'object' && typeof (error as { message?: unknown }).message === 'string') {
    return (error as { message: string }).message;
  }
  return '';
}

/** The value's message, or `fallback` when it carries none or an empty one. */
export function thrownMessage(error: unknown, fallback = ''): string {
  return ownMessage(error) || fallback;
}

/**
 * For the screens: as thrownMessage, but a bare string counts as a failure
 * without a message. The native side and the libraries reject with strings of
 * their own wording, which the screens replace with their fallback.
 */
export function failureText(error: unknown, fallback: string): string {
  return typeof error === 'string' ? fallback : thrownMessage(error, fallback);
}
